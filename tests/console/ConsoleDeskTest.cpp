#include "RawConnection.h"
#include "consoles/ConsoleProcess.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Bytes = std::vector<uint8_t>;

// Port 0 asks the system for a free port, so these consoles do not compete for the default UDP
// port.
const std::vector<std::string> freeUdpPort { "--udp-port", "0" };

juce::var property (const juce::var& event, const char* name)
{
    // A missing property gives a void var rather than an error, so a misspelt name shows up as a
    // failed comparison.
    return event.getProperty (name, {});
}

// Anything that is not an array gives an empty list, so an event without "putOut" reads the same
// as one that put nothing out.
std::vector<int> numbers (const juce::var& array)
{
    std::vector<int> result;

    if (auto* a = array.getArray())
        for (const auto& v : *a)
            result.push_back ((int) v);

    return result;
}

Bytes recallQuery (int recall)
{
    return WireFrames::make (WireFrames::recallQuery, recall);
}
} // namespace

// One line typed at the desk, and the query whose reply shows what it did.
struct DeskStep
{
    std::string line;
    const char* command;
    // Sent after the line's event has arrived; it may ask about something other than what the line
    // named, as "page 1" is followed by a query for recall 0.
    Bytes query;
    Bytes reply;
};

TEST (consoleDesk, linesChangeWhatQueriesAnswer)
{
    // In order, on one console: each step starts from the show the steps before it left.
    const std::vector<DeskStep> steps {
        { "on 6", "on", recallQuery (5), WireFrames::recallReply (true, "Blue Chase") },
        { "on 6", "on", recallQuery (5), WireFrames::recallReply (true, "Blue Chase") },
        { "off 6", "off", recallQuery (5), WireFrames::recallReply (false, "Blue Chase") },
        { "fire 6", "fire", recallQuery (5), WireFrames::recallReply (true, "Blue Chase") },
        { "fire 6", "fire", recallQuery (5), WireFrames::recallReply (false, "Blue Chase") },
        { "on 1", "on", recallQuery (0), WireFrames::recallReply (true, "Preshow Wash") },
        { "off 48", "off", recallQuery (47), WireFrames::recallReply (false, "Work Lights") },
        { "name 6 Blue wash", "name", recallQuery (5), WireFrames::recallReply (false, "Blue wash") },
        { "  NAME\t6   Front  of house  ", "name", recallQuery (5), WireFrames::recallReply (false, "Front  of house") },
        { "name 6", "name", recallQuery (5), WireFrames::recallReply (false, "") },
        { "page 6", "page", WireFrames::make (WireFrames::pageQuery), WireFrames::pageReply (5) },
        { "On 6", "on", recallQuery (5), WireFrames::recallReply (true, "Concert Red") },
        { "page 24", "page", WireFrames::make (WireFrames::pageQuery), WireFrames::pageReply (23) },
        { "page 1", "page", recallQuery (5), WireFrames::recallReply (false, "") },
        { "page 1", "page", recallQuery (0), WireFrames::recallReply (true, "Preshow Wash") },
    };

    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE (step.line);
        ASSERT_TRUE (console.desk (step.line));

        // The event is printed once the show has changed, so a query made after it sees the change.
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("desk"), (int) i + 1));
        const auto events = console.eventsSnapshot();
        const auto done = *std::find_if (events.rbegin(), events.rend(), ConsoleProcess::event ("desk"));
        EXPECT_EQ (property (done, "line").toString(), juce::String (step.line));
        EXPECT_EQ (property (done, "command").toString(), juce::String (step.command));

        ASSERT_TRUE (client.send (step.query));
        EXPECT_EQ (client.read (step.reply.size()), step.reply);
    }

    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("deskError")), 0);
    EXPECT_TRUE (client.nothingPending());
}

TEST (consoleDesk, eventsSayWhatChanged)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();

    auto next = [&console] (const std::string& line)
    {
        const int before = console.countEvents (ConsoleProcess::event ("desk"));
        EXPECT_TRUE (console.desk (line));
        EXPECT_TRUE (console.waitForCount (ConsoleProcess::event ("desk"), before + 1));
        return console.eventsSnapshot().back();
    };

    // Typed as the window counts, from 1; the event gives the wire's recall, from 0.
    const auto on = next ("on 29");
    EXPECT_EQ (property (on, "recall"), juce::var (28));
    EXPECT_EQ (property (on, "page"), juce::var (0));
    EXPECT_EQ (property (on, "name"), juce::var ("Fog Burst"));
    EXPECT_EQ (property (on, "active"), juce::var (true));
    EXPECT_EQ (property (on, "changed"), juce::var (true));
    EXPECT_TRUE (numbers (property (on, "putOut")).empty());

    EXPECT_EQ (property (next ("on 29"), "changed"), juce::var (false));

    const auto renamed = next ("name 29 Dry Ice");
    EXPECT_EQ (property (renamed, "name"), juce::var ("Dry Ice"));
    EXPECT_EQ (property (renamed, "previous"), juce::var ("Fog Burst"));

    // Pages in JSON events are the wire's, counted from 0, as in every other event.
    const auto page = next ("page 3");
    EXPECT_EQ (property (page, "page"), juce::var (2));
    EXPECT_EQ (property (page, "previous"), juce::var (0));
    EXPECT_EQ (property (page, "changed"), juce::var (true));
}

struct BadDeskLine
{
    std::string line;
    // A part is enough, so rows can leave out wording that an earlier row has checked in full.
    std::string message; // part of the error event's message
};

TEST (consoleDesk, aBadLineIsReportedAndChangesNothing)
{
    const std::string overlong (2000, 'x');

    const std::vector<BadDeskLine> bad {
        { "jump 3", "unknown command \"jump\"; help lists the commands" },
        { "on", "on needs a recall number from 1 to 48" },
        { "on 49", "on needs a recall number from 1 to 48, not \"49\"" },
        { "off 0", "not \"0\"" },
        { "off -1", "not \"-1\"" },
        { "fire 3.0", "not \"3.0\"" },
        { "fire 0x3", "not \"0x3\"" },
        { "on 99999999999999999999", "not \"99999999999999999999\"" },
        { "on 3 4", "on takes one number, not also \"4\"" },
        { "page", "page needs a page number from 1 to 24" },
        { "page 0", "page needs a page number from 1 to 24, not \"0\"" },
        { "page 25", "not \"25\"" },
        { "name", "name needs a recall number from 1 to 48" },
        { "name Blue 3", "not \"Blue\"" },
        { "name 49 Blue", "not \"49\"" },
        { std::string ("name 3 Blue\0wash", 16), "a name cannot hold a NUL byte" },
        { "help me", "help takes nothing, not also \"me\"" },
        { overlong, "longer than 1024 bytes" },
    };

    const std::string deskError = "{\"event\":\"deskError\",";
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();

    // Blank lines are no mistake: they do nothing and print nothing.
    ASSERT_TRUE (console.desk (""));
    ASSERT_TRUE (console.desk (" \t "));

    for (size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (console.desk (bad[i].line));
        ASSERT_TRUE (console.waitForCount (deskError, (int) i + 1));

        // juce::JSON refuses the escaped NUL, so that line is checked as printed.
        if (bad[i].line.find ('\0') != std::string::npos)
        {
            const auto printed = console.linesSnapshot().back();
            EXPECT_NE (printed.find ("\"line\":\"name 3 Blue\\u0000wash\""), std::string::npos) << printed;
            EXPECT_NE (printed.find (bad[i].message), std::string::npos) << printed;
            continue;
        }

        const auto error = console.eventsSnapshot().back();
        EXPECT_EQ (property (error, "event"), juce::var ("deskError"));
        EXPECT_TRUE (property (error, "message").toString().contains (bad[i].message)) << property (error, "message").toString();

        // A line too long is quoted by its start only.
        const auto quoted = property (error, "line").toString().toStdString();
        EXPECT_EQ (quoted, bad[i].line == overlong ? overlong.substr (0, 40) + "..." : bad[i].line);
    }

    // Nothing changed: still page 1, and the recalls the lines named are as they were.
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());
    client.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (client.read (3), WireFrames::pageReply (0));

    const auto stageWash = WireFrames::recallReply (false, "Stage Wash Warm");
    client.send (recallQuery (3));
    EXPECT_EQ (client.read (stageWash.size()), stageWash);

    // The desk reads on after its mistakes.
    ASSERT_TRUE (console.desk ("on 4"));
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("desk")).has_value());
    client.send (recallQuery (3));
    EXPECT_EQ (client.read (stageWash.size()), WireFrames::recallReply (true, "Stage Wash Warm"));

    EXPECT_EQ (console.countEvents ("{\"event\":\"desk"), (int) bad.size() + 1);
    EXPECT_TRUE (console.isRunning());
}

TEST (consoleDesk, helpListsEveryCommandAndHowToNumber)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    ASSERT_TRUE (console.desk ("help"));

    const auto help = console.waitForEvent (ConsoleProcess::event ("deskHelp"));
    ASSERT_TRUE (help.has_value());
    const auto* text = property (*help, "text").getArray();
    ASSERT_NE (text, nullptr);
    juce::StringArray all;

    for (const auto& line : *text)
        all.add (line.toString());

    for (const char* part : { "on N", "off N", "fire N", "name N TEXT", "page N", "help", "1 to 48", "1 to 24", "[wire N]" })
        EXPECT_TRUE (all.joinIntoString ("\n").contains (part)) << part;

    // The same text is the desk part of --help.
    const auto usage = ConsoleProcess::run ({ "--help" }).out;

    for (const auto& line : *text)
        EXPECT_NE (usage.find (line.toString().toStdString()), std::string::npos) << line.toString();
}

TEST (consoleDesk, endOfInputEndsOnlyTheDesk)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    console.closeDesk();

    const auto ended = console.waitForEvent (ConsoleProcess::event ("deskEnded"));
    ASSERT_TRUE (ended.has_value());
    EXPECT_EQ (property (*ended, "reason"), juce::var ("end of input"));
    // With its input closed the console can take no more lines, and desk() must report that
    // instead of claiming success.
    EXPECT_FALSE (console.desk ("on 3"));

    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());
    client.send (WireFrames::make (WireFrames::recall, 3));
    // Sent on the same connection right after the recall, so it is read after it and needs no
    // event in between. Recall 3 starts inactive, so firing it once must make it active.
    client.send (recallQuery (3));
    const auto stageWash = WireFrames::recallReply (true, "Stage Wash Warm");
    EXPECT_EQ (client.read (stageWash.size()), stageWash);
    EXPECT_TRUE (console.isRunning());
    EXPECT_EQ (console.stop(), 0);
}

// The console's standard input, as a shell command line runs the console ("$0").
struct DeskInput
{
    const char* name;
    // Must end with the console's own command, because the test's script appends the port options
    // to it; in a pipeline they would otherwise go to the wrong program.
    std::string commandLine;
    std::vector<std::string> expected; // readable lines, in this order, between the first and the last
};

static void PrintTo (const DeskInput& input, std::ostream* out)
{
    *out << input.name;
}

class ConsoleDeskInput : public ::testing::TestWithParam<DeskInput>
{
};

// The first line names a port that differs from run to run, so it is checked by its beginning; the
// lines between it and the last must match exactly, with the end-of-input notice after the case's
// own.
TEST_P (ConsoleDeskInput, printsReadableLinesAndServesOnAfterTheInputEnds)
{
    // Waits for the desk's last line, then stops the console: it must still run to print "console stopped".
    const std::string script = "out=$(mktemp) || exit 1\n"
                               "eval \"$1 --port 0 --udp-port 0 >\\\"\\$out\\\" &\"\n"
                               "pid=$!\n"
                               "for i in $(seq 300); do grep -q 'no longer read' \"$out\" && break; sleep 0.1; done\n"
                               "kill $pid; wait $pid; cat \"$out\"; rm -f \"$out\"\n";

    // After -c and the script, bash takes the next argument as $0 and the one after it as $1.
    const auto result = ConsoleProcess::runProgram ({ "/bin/bash", "-c", script, ConsoleProcess::executablePath(), GetParam().commandLine });
    const auto printed = ConsoleProcess::linesOf (result.out);

    // Two lines are the minimum for front() and back() to be different lines and for the range
    // begin() + 1 to end() - 1 below to be valid.
    ASSERT_GE (printed.size(), 2u) << result.out << result.err;
    EXPECT_EQ (printed.front().rfind ("listening on TCP port ", 0), 0u) << printed.front();
    EXPECT_EQ (printed.back(), "console stopped");

    auto expected = GetParam().expected;
    expected.push_back ("desk: standard input no longer read (end of input); the console serves on");
    EXPECT_EQ (std::vector<std::string> (printed.begin() + 1, printed.end() - 1), expected) << result.out;
}

INSTANTIATE_TEST_SUITE_P (console,
    ConsoleDeskInput,
    ::testing::Values (
        DeskInput { "lines",
            "printf 'on 6\\nname 6 Blue wash\\npage 6\\njump\\nfire 3' | \"$0\" --exclusive-recalls",
            { "desk: recall 6 \"Blue Chase\" -> active",
                "desk: recall 6 \"Blue Chase\" renamed \"Blue wash\"",
                "desk: page set 6",
                "desk: \"jump\" ignored: unknown command \"jump\"; help lists the commands",
                "desk: recall 3 \"Concert Warm\" -> active" } },
        DeskInput { "putOut",
            "printf 'on 6\\non 8\\nfire 6\\n' | \"$0\" --exclusive-recalls",
            { "desk: recall 6 \"Blue Chase\" -> active",
                "desk: recall 8 \"Amber Sweep\" -> active, put out: recall 6",
                "desk: recall 6 \"Blue Chase\" -> active, put out: recall 8" } },
        DeskInput { "devNull", "\"$0\" </dev/null", {} },
        DeskInput { "closed", "\"$0\" <&-", {} }));

// Fires recalls on the wire and at the desk, with or without --exclusive-recalls.
class ConsoleRecallExclusivity : public ::testing::TestWithParam<bool>
{
};

TEST_P (ConsoleRecallExclusivity, firingPutsTheCurrentPagesOtherRecallsOutOnlyWhenExclusive)
{
    const bool exclusive = GetParam();
    auto args = freeUdpPort;

    if (exclusive)
        args.push_back ("--exclusive-recalls");

    ConsoleProcess console;
    ASSERT_TRUE (console.start (args)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    auto expectedOut = [exclusive] (std::vector<int> out)
    { return exclusive ? out : std::vector<int>(); };

    // Each action returns the recalls its event says it put out.
    auto wireFire = [&] (int recall)
    {
        const int before = console.countEvents (ConsoleProcess::frame ("recall"));
        client.send (WireFrames::make (WireFrames::recall, recall));
        EXPECT_TRUE (console.waitForCount (ConsoleProcess::frame ("recall"), before + 1));
        return numbers (property (console.eventsSnapshot().back(), "putOut"));
    };

    auto deskLine = [&] (const std::string& line)
    {
        const int before = console.countEvents (ConsoleProcess::event ("desk"));
        EXPECT_TRUE (console.desk (line));
        EXPECT_TRUE (console.waitForCount (ConsoleProcess::event ("desk"), before + 1));
        return numbers (property (console.eventsSnapshot().back(), "putOut"));
    };

    // The desk and the wire are read apart, so each waits for its event before the other goes on.
    auto setPage = [&] (int page)
    {
        const int before = console.countEvents (ConsoleProcess::frame ("pageSet"));
        client.send (WireFrames::make (WireFrames::pageSet, page));
        EXPECT_TRUE (console.waitForCount (ConsoleProcess::frame ("pageSet"), before + 1));
    };

    auto isActive = [&] (int recall)
    {
        client.send (recallQuery (recall));
        const auto header = client.read (2);

        for (auto b = client.read (1); b.size() == 1 && b[0] != 0; b = client.read (1))
        {
        }

        return header.size() == 2 && header[1] != 0;
    };

    EXPECT_EQ (wireFire (3), std::vector<int>());
    EXPECT_EQ (wireFire (5), expectedOut ({ 3 }));
    // The desk counts from 1 (its "on 8" is the wire's 7); putOut is the wire's.
    EXPECT_EQ (deskLine ("on 8"), expectedOut ({ 5 }));
    EXPECT_EQ (deskLine ("fire 10"), expectedOut ({ 7 }));
    EXPECT_EQ (deskLine ("off 10"), std::vector<int>());
    EXPECT_EQ (deskLine ("on 8"), std::vector<int>());

    // Another page's recalls are not the current page's: firing there leaves page 1 alone.
    setPage (1);
    EXPECT_EQ (deskLine ("fire 3"), std::vector<int>());
    EXPECT_EQ (wireFire (4), expectedOut ({ 2 }));
    setPage (0);

    EXPECT_EQ (isActive (3), ! exclusive);
    EXPECT_EQ (isActive (5), ! exclusive);
    EXPECT_TRUE (isActive (7));
    EXPECT_FALSE (isActive (9));
}

INSTANTIATE_TEST_SUITE_P (console, ConsoleRecallExclusivity, ::testing::Values (false, true), [] (const auto& info)
    { return info.param ? std::string ("exclusive") : std::string ("shared"); });
