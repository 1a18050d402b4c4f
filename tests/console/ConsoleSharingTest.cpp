#include "consoles/ConsoleProcess.h"
#include "consoles/TestSocket.h"
#include "link/LpNet.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace
{
// A missing key gives a void var, equal to juce::var(); the last test uses this to check that a
// key is absent.
juce::var property (const juce::var& event, const char* name)
{
    return event.getProperty (name, {});
}

// A loopback socket that may poll by broadcast, as Corvel does.
struct Poller
{
    Poller()
    {
        // Without this option the system refuses to send to 255.255.255.255.
        socket.setOption (TestSocket::Option::broadcast, 1);
        socket.bind (INADDR_LOOPBACK, 0);
    }

    bool send (juce::uint32 address, int port)
    {
        const auto poll = WireFrames::poll();
        return socket.sendTo (poll.data(), (int) poll.size(), address, port) == (int) poll.size();
    }

    // Waits before reading, so a missing reply ends as nullopt rather than blocking the test. The
    // buffer is cut to the received size, so comparing with an expected frame compares lengths
    // too.
    std::optional<Bytes> receive (int timeoutMs = ConsoleProcess::defaultTimeoutMs)
    {
        if (! socket.waitReadable (timeoutMs))
            return std::nullopt;

        Bytes datagram (2048);
        juce::uint32 from = 0;
        int fromPort = 0;
        const int size = socket.receiveFrom (datagram.data(), (int) datagram.size(), from, fromPort);

        if (size < 0)
            return std::nullopt;

        datagram.resize ((size_t) size);
        return datagram;
    }

    TestSocket socket { TestSocket::Type::datagram };
};

struct SharedPort
{
    const char* name;
    bool discoveryPort; // else a free port the first console is given by the system
};

// GoogleTest finds this by the argument's namespace and prints the name in place of the struct's
// raw bytes.
void PrintTo (const SharedPort& shared, std::ostream* out)
{
    *out << shared.name;
}
} // namespace

class ConsolesSharingAUdpPort : public ::testing::TestWithParam<SharedPort>
{
};

TEST_P (ConsolesSharingAUdpPort, eachAnswersABroadcastPollWithItsOwnTcpPort)
{
    const std::string firstUdp = GetParam().discoveryPort ? std::to_string (LpNet::discoveryPort) : "0";

    ConsoleProcess first, second;
    ASSERT_TRUE (first.start ({ "--udp-port", firstUdp, "--name", "main" })) << first.getError();
    const auto udpPort = first.getUdpPort();
    // The second console can start only once the first is running, because the port they share may
    // be one the system has just given the first.
    ASSERT_TRUE (second.start ({ "--udp-port", std::to_string (udpPort), "--name", "backup" })) << second.getError();

    EXPECT_EQ (second.getUdpPort(), udpPort);
    // The TCP port is the only thing that tells the two expected replies apart, so the test stops
    // here if both are the same.
    ASSERT_NE (first.getTcpPort(), second.getTcpPort());

    Poller poller;
    ASSERT_TRUE (poller.socket.isOpen());
    ASSERT_TRUE (poller.send (0xffffffffu, udpPort));

    std::vector<Bytes> replies;

    for (int i = 0; i < 2; ++i)
    {
        const auto reply = poller.receive();
        ASSERT_TRUE (reply.has_value()) << "reply " << i + 1 << " of 2 missing";
        replies.push_back (*reply);
    }

    std::vector<Bytes> expected { WireFrames::discoveryReply (INADDR_LOOPBACK, first.getTcpPort()),
        WireFrames::discoveryReply (INADDR_LOOPBACK, second.getTcpPort()) };
    // The two processes may answer in either order, so both lists are sorted. One console
    // answering twice while the other stays silent would still fail, as the frames would be equal.
    std::sort (replies.begin(), replies.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (replies, expected);

    // Each console reports the poll it answered, as itself.
    for (auto* console : { &first, &second })
    {
        const auto poll = console->waitForEvent (ConsoleProcess::event ("poll"));
        ASSERT_TRUE (poll.has_value());
        EXPECT_EQ (property (*poll, "answered"), juce::var (true));
        EXPECT_EQ (property (*poll, "advertised").toString(), "127.0.0.1:" + juce::String (console->getTcpPort()));
        EXPECT_EQ (property (*poll, "console").toString(), console == &first ? "main" : "backup");
    }

    // A poll sent to the address rather than broadcast reaches one socket of
    // the port, the last bound: one reply, never two.
    ASSERT_TRUE (poller.send (INADDR_LOOPBACK, udpPort));
    EXPECT_EQ (poller.receive(), WireFrames::discoveryReply (INADDR_LOOPBACK, second.getTcpPort()));
    // The counts include the earlier broadcast: the second console has now seen 1 + 1 = 2 polls,
    // while the first stays at 1.
    ASSERT_TRUE (second.waitForCount (ConsoleProcess::event ("poll"), 2));
    EXPECT_EQ (first.countEvents (ConsoleProcess::event ("poll")), 1);
    EXPECT_FALSE (poller.socket.waitReadable (0));

    EXPECT_EQ (first.stop(), 0);
    EXPECT_EQ (second.stop(), 0);
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (console,
    ConsolesSharingAUdpPort,
    ::testing::Values (SharedPort { "onTheDiscoveryPort", true }, SharedPort { "onAChosenPort", false }),
    [] (const auto& info)
    { return std::string (info.param.name); });

//==============================================================================
namespace
{
struct TakenPort
{
    const char* name;
    TestSocket::Type type;
    bool holderShares; // the holder sets address reuse, as a console does
    const char* option; // the console's option naming the port
    const char* reason;
};

void PrintTo (const TakenPort& taken, std::ostream* out)
{
    *out << taken.name;
}
} // namespace

class ConsoleOnATakenPort : public ::testing::TestWithParam<TakenPort>
{
};

// A plain socket holds the port for the whole test while the console is run to its end. The
// console must print nothing to its output, one error line naming the protocol, port and reason,
// and exit with 1.
TEST_P (ConsoleOnATakenPort, failsWithTheReasonAndStatusOne)
{
    const auto& row = GetParam();

    TestSocket holder (row.type);
    ASSERT_TRUE (holder.isOpen());

    if (row.holderShares)
    {
        // Set before bind, since address reuse is considered at the moment of binding.
        ASSERT_TRUE (holder.setOption (TestSocket::Option::reuseAddress, 1));
    }

    // Address 0 is every interface, so the holder's claim does not depend on which address the
    // console binds.
    ASSERT_TRUE (holder.bind (0, 0));

    if (row.type == TestSocket::Type::stream)
    {
        // On Linux, two sockets that both set address reuse can bind the same TCP port while
        // neither listens, so the sharing TCP case needs this call to make the port truly taken.
        ASSERT_TRUE (holder.listen (4));
    }

    const auto port = std::to_string (holder.getLocalPort());
    std::vector<std::string> args { row.option, port };

    // The other port of the two is left to the system, so only the one under test can be taken.
    args.push_back (std::string (row.option) == "--port" ? "--udp-port" : "--port");
    args.push_back ("0");

    const auto result = ConsoleProcess::run (args);

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.out, "") << "no listening line from a console that does not run";

    const auto lines = ConsoleProcess::linesOf (result.err);
    ASSERT_EQ (lines.size(), 1u) << result.err;
    const auto protocol = row.type == TestSocket::Type::stream ? "TCP" : "UDP";
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // line has this prefix.
    EXPECT_EQ (lines[0].rfind (std::string ("corvel-console: cannot open ") + protocol + " port " + port + ": ", 0), 0u) << lines[0];
    EXPECT_NE (lines[0].find (row.reason), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P (console,
    ConsoleOnATakenPort,
    ::testing::Values (
        TakenPort { "udpHeldWithoutSharing", TestSocket::Type::datagram, false, "--udp-port", "another program holds it without sharing it" },
        TakenPort { "tcpListenerThatDoesNotShare", TestSocket::Type::stream, false, "--port", "each console needs a TCP port of its own" },
        TakenPort { "tcpListenerThatSharesAsAConsole", TestSocket::Type::stream, true, "--port", "each console needs a TCP port of its own" }),
    [] (const auto& info)
    { return std::string (info.param.name); });

//==============================================================================
TEST (ConsoleName, beginsEveryReadableLineIncludingEachLineOfTheDesksHelp)
{
    // The desk's help is one event of many lines; the console runs until its input has ended.
    const std::string script = "out=$(mktemp) || exit 1\n"
                               "printf 'help\\non 6\\n' | \"$0\" --port 0 --udp-port 0 --name 'side B' >\"$out\" &\n"
                               "pid=$!\n"
                               "for i in $(seq 300); do grep -q 'no longer read' \"$out\" && break; sleep 0.1; done\n"
                               "kill $pid; wait $pid; cat \"$out\"; rm -f \"$out\"\n";

    const auto result = ConsoleProcess::runProgram ({ "/bin/bash", "-c", script, ConsoleProcess::executablePath() });
    const auto printed = ConsoleProcess::linesOf (result.out);

    ASSERT_GE (printed.size(), 5u) << result.out << result.err;
    EXPECT_EQ (printed.front().rfind ("[side B] listening on TCP port ", 0), 0u) << printed.front();
    EXPECT_EQ (printed.back(), "[side B] console stopped");

    for (const auto& line : printed)
        EXPECT_EQ (line.rfind ("[side B] ", 0), 0u) << line;

    EXPECT_NE (std::find (printed.begin(), printed.end(), "[side B] desk: recall 6 \"Blue Chase\" -> active"), printed.end()) << result.out;
}

TEST (ConsoleName, isAKeyOfEveryJsonEventAndAbsentWithoutTheOption)
{
    for (const bool named : { true, false })
    {
        SCOPED_TRACE (named);
        ConsoleProcess console;
        std::vector<std::string> args { "--udp-port", "0" };

        if (named)
            args.insert (args.end(), { "--name", "B" });

        ASSERT_TRUE (console.start (args)) << console.getError();
        ASSERT_TRUE (console.desk ("on 5"));
        // Waiting here makes sure the desk event is among those checked, rather than racing with
        // the stop.
        ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("desk")).has_value());
        EXPECT_EQ (console.stop(), 0);

        const auto events = console.eventsSnapshot();
        // Keeps the loop below from passing merely because there was nothing to check.
        ASSERT_GE (events.size(), 3u);

        for (const auto& e : events)
            EXPECT_EQ (property (e, "console"), named ? juce::var ("B") : juce::var()) << juce::JSON::toString (e, true);
    }
}
