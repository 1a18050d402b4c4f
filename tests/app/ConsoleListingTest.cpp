// corvel --list-consoles, run as the real executable against fake consoles
// on the private network's loopback.

#include "consoles/ConsoleProcess.h"
#include "consoles/PollResponder.h"
#include "link/ConsoleSearch.h"
#include "network/TestNetwork.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

TEST (ConsoleListing, PrintsEveryConsoleThatAnswersOrSaysWhereItLooked)
{
    SKIP_UNLESS_PRIVATE_NETWORK();

    PollResponder responder;
    ASSERT_TRUE (responder.isOpen());

    struct Case
    {
        const char* what;
        std::vector<int> ports; // of the consoles the replies name, on loopback
        int exitCode;
        std::vector<int> delaysMs = {}; // of each reply after the poll; none: at once
        size_t listed = 0; // lines expected: the first so many consoles; 0: all
    };

    std::vector<int> many;

    for (int i = 0; i < ConsoleSearch::consolesPerSenderPerPoll + 4; ++i)
        many.push_back (7100 + i);

    const Case cases[] = {
        { "none", {}, 1 },
        { "one", { 7001 }, 0 },
        { "two, in the order they answered", { 7002, 7001 }, 0 },
        { "the same console twice, listed once", { 7001, 7001 }, 0 },
        { "late ones, within the interface's second", { 7003, 7004 }, 0, { 300, 900 } },
        { "one host naming more than its share", many, 0, {}, (size_t) ConsoleSearch::consolesPerSenderPerPoll },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<PollResponder::Reply> replies;
        std::vector<std::string> expected;

        for (size_t i = 0; i < c.ports.size(); ++i)
        {
            const auto port = c.ports[i];
            replies.push_back ({ WireFrames::discoveryReply (0x7f000001u, port), 0, i < c.delaysMs.size() ? c.delaysMs[i] : 0 });
            const auto line = "127.0.0.1:" + std::to_string (port) + " answered on 127.0.0.1";

            if (std::find (expected.begin(), expected.end(), line) == expected.end() && (c.listed == 0 || expected.size() < c.listed))
                expected.push_back (line);
        }

        responder.setScript ([replies] (size_t, const PollResponder::Poll&)
            { return replies; });

        // No display is needed (only the X11 build would look for one).
        const auto result = ConsoleProcess::runProgram (CORVEL_X11_BUILD ? std::vector<std::string> { "/usr/bin/env", "-u", "DISPLAY", CORVEL_EXECUTABLE, "--list-consoles" }
                                                                         : std::vector<std::string> { CORVEL_EXECUTABLE, "--list-consoles" });
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_EQ (ConsoleProcess::linesOf (result.out), expected);

        const auto complaint = ConsoleProcess::linesOf (result.err);

        if (expected.empty())
        {
            ASSERT_EQ (complaint.size(), 1u) << result.err;
            EXPECT_NE (complaint[0].find ("no console answered on 127.0.0.1"), std::string::npos) << result.err;
            EXPECT_NE (complaint[0].find ("--console"), std::string::npos) << result.err;
        }
        else
        {
            EXPECT_TRUE (complaint.empty()) << result.err;
        }
    }

    EXPECT_GE (responder.getPollCount(), std::size (cases)) << "each run polls";
}
