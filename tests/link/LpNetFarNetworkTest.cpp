// The link against consoles behind a network interface, in the namespace that
// far_network_test.sh makes: the fixture adds an UnreachableHost there, whose
// address swallows every SYN, so a connection attempt to it runs for its whole
// time-out.

#include "consoles/FakeResolver.h"
#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "link/DatagramSocket.h"
#include "link/LpNet.h"
#include "link/StreamingSocket.h"
#include "network/TcpTable.h"
#include "network/TestNetwork.h"
#include "network/UnreachableHost.h"
#include "wire/WireFrames.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

namespace
{
using Bytes = PollResponder::Bytes;

constexpr int deadlineMs = 10000;
juce::uint32 hostOrder (const char* address)
{
    in_addr parsed {};
    inet_pton (AF_INET, address, &parsed);
    return ntohl (parsed.s_addr);
}

const juce::uint32 unreachable = hostOrder (UnreachableHost::address);
const juce::uint32 nearAddress = hostOrder (UnreachableHost::localAddress); // our end of the far network
constexpr const char* outsideAddressText = "10.78.0.1"; // a second network on the same interface
const juce::uint32 outsideAddress = hostOrder (outsideAddressText);
constexpr int unreachablePort = 4000;
// The reference attempt has its own port, so that the TCP table can tell it from the link's
// attempt on the same address.
constexpr int referencePort = 4001;

/** True only in the namespace of far_network_test.sh, made for these tests alone. */
bool isFarNetwork()
{
    // The variable must be exactly "1"; unset or holding anything else, the tests are skipped.
    const char* marker = std::getenv ("CORVEL_FAR_NETWORK");
    return marker != nullptr && std::strcmp (marker, "1") == 0;
}

/** The local ports of this namespace's TCP sockets that are sending a SYN to address:port. */
std::vector<int> connectingPorts (juce::uint32 address, int port)
{
    std::vector<int> ports;

    for (const auto& socket : TcpTable::read())
        if (socket.state == TcpTable::synSent && socket.remoteAddress == address && socket.remotePort == port)
            ports.push_back (socket.localPort);

    return ports;
}

// Asks about one particular attempt, known by its local port. A later attempt from another port
// does not count as the same one still running.
bool isConnecting (juce::uint32 address, int port, int localPort)
{
    const auto ports = connectingPorts (address, port);
    return std::find (ports.begin(), ports.end(), localPort) != ports.end();
}

/** Waits for the first connection attempt to address:port; its local port, or 0. */
int awaitAttempt (juce::uint32 address, int port)
{
    int localPort = 0;
    TestNetwork::waitUntil ([&]
        {
            const auto ports = connectingPorts (address, port);
            // Set on each look, so after a time-out it holds 0, which no connecting socket has as
            // its port.
            localPort = ports.empty() ? 0 : ports.front();
            return localPort != 0; },
        deadlineMs);
    return localPort;
}
// Both ways a link finds its console meet the unreachable one.
const std::pair<const char*, std::function<std::unique_ptr<LpNet>()>> links[] = {
    { "found by a search", []
        { return std::make_unique<LpNet>(); } },
    { "at a fixed address", []
        { return std::make_unique<LpNet> (IpAddress (unreachable).toString(), unreachablePort); } },
};
} // namespace

// Shares one far network among the cases, because it is made once and kept in a static member,
// while the responder, link and peer are new for each case. The cases create their links
// themselves, after the replies are set.
class LpNetFarNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before anything is created, so an ordinary run of the test program leaves the
        // network alone.
        if (! isFarNetwork())
            GTEST_SKIP() << "run through far_network_test.sh";

        // Made once for all the cases; UnreachableHost checks the private network first.
        if (farNetwork == nullptr)
        {
            // The pointer is set even when creation fails. Later cases then do not try again but
            // fail on the stored error below.
            farNetwork = std::make_unique<UnreachableHost>();

            if (! farNetwork->create ("/dev/null") || ! farNetwork->addLocalAddress (outsideAddressText + std::string ("/24")))
                farNetworkError = farNetwork->getError();
        }

        ASSERT_EQ (farNetworkError, "") << "cannot make the far network";

        responder = std::make_unique<PollResponder>();
        ASSERT_TRUE (responder->isOpen());
    }

    void TearDown() override
    {
        // The link stops before its peer closes; otherwise it would take the close for a drop and
        // begin to reconnect.
        link.reset();
        peer.reset();
    }

    // Before the leak detector's report at exit.
    static void TearDownTestSuite() { farNetwork.reset(); }

    ::testing::AssertionResult awaitConnection (TcpListener& on)
    {
        peer = on.accept (deadlineMs);

        if (peer == nullptr)
            return ::testing::AssertionFailure() << "the link made no connection";

        // The system can complete the handshake and hand over the peer before the link has
        // recorded its own success, so an accepted connection alone is not enough.
        if (! TestNetwork::waitUntil ([this]
                { return link->isConnected(); },
                deadlineMs))
            return ::testing::AssertionFailure() << "the link does not report the connection";

        return ::testing::AssertionSuccess();
    }

    static inline std::unique_ptr<UnreachableHost> farNetwork;
    static inline std::string farNetworkError;

    std::unique_ptr<PollResponder> responder;
    std::unique_ptr<LpNet> link;
    std::unique_ptr<ScriptedPeer> peer;
};

TEST_F (LpNetFarNetwork, CallsReturnWhileAConnectionAttemptRuns)
{
    // Serves the link that searches; the one with a fixed address takes the same target from its
    // constructor.
    responder->setReplies ({ WireFrames::discoveryReply (unreachable, unreachablePort) });

    for (const auto& [what, makeLink] : links)
    {
        SCOPED_TRACE (what);
        link = makeLink();

        const int attempt = awaitAttempt (unreachable, unreachablePort);
        ASSERT_NE (attempt, 0) << "no connection attempt";

        int page = -1;
        LpNet::RecallInfo info;
        EXPECT_FALSE (link->isConnected());
        EXPECT_EQ (link->getConsoleDescription(), "");
        EXPECT_FALSE (link->setGM (0));
        EXPECT_FALSE (link->getPage (&page));
        EXPECT_FALSE (link->getRecall (0, info));
        // The same local port must still be sending its SYN. Had one of the calls above blocked
        // until the attempt ended, that port would be gone from the table.
        EXPECT_TRUE (isConnecting (unreachable, unreachablePort, attempt)) << "the calls waited for the attempt to end";

        link.reset();
    }
}

TEST_F (LpNetFarNetwork, StopDuringAConnectionAttemptEndsItPromptly)
{
    // Each stop takes the owning pointer by reference, so that the destructor case can empty it.
    const std::pair<const char*, std::function<void (std::unique_ptr<LpNet>&)>> stops[] = {
        { "disconnect (false)", [] (std::unique_ptr<LpNet>& l)
            { l->disconnect (false); } },
        { "disconnect (true)", [] (std::unique_ptr<LpNet>& l)
            { l->disconnect (true); } },
        { "destructor", [] (std::unique_ptr<LpNet>& l)
            { l.reset(); } },
    };

    responder->setReplies ({ WireFrames::discoveryReply (unreachable, unreachablePort) });

    for (const auto& [how, makeLink] : links)
    {
        for (const auto& [what, stop] : stops)
        {
            SCOPED_TRACE (std::string (how) + ", " + what);

            // An attempt with the link's own time-out, begun before the link's:
            // while it runs, the link's attempt cannot have timed out either.
            auto reference = std::async (std::launch::async, []
                {
                    StreamingSocket socket;
                    return socket.connect (UnreachableHost::address, referencePort, LpNet::consoleConnectTimeoutMs); });
            // Makes sure that the reference is already under way before the link is created. Its
            // time-out therefore falls due before that of the link's attempt.
            ASSERT_NE (awaitAttempt (unreachable, referencePort), 0);

            link = makeLink();
            const int attempt = awaitAttempt (unreachable, unreachablePort);
            ASSERT_NE (attempt, 0) << "no connection attempt";

            stop (link);
            // Looked up as soon as the stop returns: the attempt must be over by then, not merely
            // asked to end.
            EXPECT_FALSE (isConnecting (unreachable, unreachablePort, attempt)) << "the attempt still runs";
            // A wait of 0 seconds only reads the state. If the reference is still running, the
            // stop cannot have sat out the link's later time-out.
            EXPECT_FALSE (reference.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
                << "the stop waited for the attempt to time out";

            // Blocks until the reference times out, so the next round starts with no old attempt
            // on the reference port that awaitAttempt could mistake for the new one.
            EXPECT_FALSE (reference.get());
            link.reset();
        }
    }
}

TEST_F (LpNetFarNetwork, AReachableConsoleQueuedBehindAnUnreachableOneIsTakenInTheSamePass)
{
    TcpListener listener;
    ASSERT_TRUE (listener.isOpen());
    // The unreachable console is named twice ahead of the good one, so the pass has to get over
    // the time-out and the repetition before it reaches the listener.
    responder->setReplies ({ WireFrames::discoveryReply (unreachable, unreachablePort),
        WireFrames::discoveryReply (unreachable, unreachablePort),
        WireFrames::discoveryReply (0x7f000001u, listener.getPort()) });

    // Every attempt on the unreachable console, told apart by its local port.
    std::atomic<bool> watching { true };
    // Samples the table every 5 ms while the link works. An attempt on the unreachable host lasts
    // its whole time-out, so it spans many samples, and the set counts it once.
    auto attempts = std::async (std::launch::async, [&]
        {
            std::set<int> seen;

            while (watching)
            {
                for (const int port : connectingPorts (unreachable, unreachablePort))
                    seen.insert (port);

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            return seen.size(); });

    link = std::make_unique<LpNet>();
    // Kept as a value instead of asserted at once: leaving the test here would skip the line that
    // clears watching, and the future's destructor would then wait forever for the sampler.
    const bool connected = awaitConnection (listener);
    watching = false;

    EXPECT_TRUE (connected);
    // A single poll proves that the connection came from the first batch of replies.
    EXPECT_EQ (responder->getPollCount(), 1u) << "connected only in a later pass or on a later interface";
    EXPECT_EQ (attempts.get(), 1u) << "a console named twice in one pass is tried once";
}

TEST_F (LpNetFarNetwork, LoopbackConsoleIsTakenOnlyFromAPollOnLoopback)
{
    responder->setReplies ({}); // the test answers chosen polls itself

    // Each candidate console has its own address and its own listener, so the one the link picked
    // shows by where a connection arrives.
    TcpListener onLoopback ("127.0.0.1");
    TcpListener onNear (UnreachableHost::localAddress);
    TcpListener onOtherLoopback ("127.0.0.2");
    TcpListener outside (outsideAddressText);
    ASSERT_TRUE (onLoopback.isOpen() && onOtherLoopback.isOpen() && onNear.isOpen() && outside.isOpen());

    const auto reply = [] (juce::uint32 address, TcpListener& l)
    { return WireFrames::discoveryReply (address, l.getPort()); };

    // The listeners are held by reference, so they have to outlive the table; expected should
    // receive the connection and passedOver none.
    struct Case
    {
        const char* what;
        juce::uint32 pollFrom;
        std::vector<Bytes> replies;
        TcpListener& expected;
        TcpListener& passedOver;
    };

    const Case cases[] = {
        { "poll on loopback, loopback named first", 0x7f000001u, { reply (0x7f000001u, onLoopback), reply (nearAddress, onNear) }, onLoopback, onNear },
        { "poll on the far network, loopback named first", nearAddress, { reply (0x7f000001u, onLoopback), reply (nearAddress, onNear) }, onNear, onLoopback },
        { "poll on the far network, another loopback address", nearAddress, { reply (0x7f000002u, onOtherLoopback), reply (outsideAddress, outside) }, outside, onOtherLoopback },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        link = std::make_unique<LpNet>();

        // Answers each poll from the chosen address, until the link connects.
        auto answerer = std::async (std::launch::async, [&]
            {
                // Index of the first poll not yet looked at. It persists across rounds, so a poll
                // is answered at most once.
                size_t seen = 0;
                DatagramSocket socket (-1, false, false, IpAddress::any);

                // Ends when the link is connected, or when no new poll has come within the
                // deadline, so that get() below does not wait forever on a search that has gone
                // quiet.
                while (! link->isConnected() && TestNetwork::waitUntil ([&] { return responder->getPollCount() > seen || link->isConnected(); }, deadlineMs))
                {
                    const auto polls = responder->getPolls();

                    for (; seen < polls.size(); ++seen)
                    {
                        // Polls from other interfaces stay unanswered, which leaves the chosen
                        // interface as the sole source of replies.
                        if (polls[seen].sourceAddress != c.pollFrom)
                            continue;

                        // Aims the socket at the address and port the poll came from, where the
                        // link waits for replies.
                        socket.connect (IpAddress (polls[seen].sourceAddress).toString(), polls[seen].sourcePort, 0);

                        for (const auto& r : c.replies)
                            socket.write (r.data(), (int) r.size());
                    }
                } });

        const bool connected = awaitConnection (c.expected);
        // The answerer reads link, so it has to finish before link is reset at the end of the
        // round.
        answerer.get();
        EXPECT_TRUE (connected);
        EXPECT_EQ (c.passedOver.accept (0), nullptr);
        link.reset();
    }
}

TEST_F (LpNetFarNetwork, AnAddressOfTheNameThatNeverAnswersIsGivenUpForTheNext)
{
    TcpListener listener;
    ASSERT_TRUE (listener.isOpen());
    const int port = listener.getPort();

    LpNet::Hooks hooks;
    // The name resolves to the unreachable address first and loopback second, so the link must let
    // the first attempt time out before it can connect.
    hooks.resolver = std::make_shared<FakeResolver> (std::vector<juce::String> { IpAddress (unreachable).toString(), "127.0.0.1" });
    link = std::make_unique<LpNet> ("console.test", port, hooks);

    const int attempt = awaitAttempt (unreachable, port);
    ASSERT_NE (attempt, 0) << "no connection attempt";

    // Read while the attempt is seen running both before and after.
    const auto targetWhileTrying = link->getSearchTarget();
    // Shows that the attempt was still running after the target was read, so the text belongs to
    // the first address and not to the next.
    EXPECT_TRUE (isConnecting (unreachable, port, attempt));
    EXPECT_EQ (targetWhileTrying, "console.test:" + juce::String (port) + " (" + UnreachableHost::address + ")");
    EXPECT_FALSE (link->isConnected());

    ASSERT_TRUE (awaitConnection (listener));
    // The address in parentheses has moved on to the one that answered, while the description
    // below keeps the name without an address.
    EXPECT_EQ (link->getSearchTarget(), "console.test:" + juce::String (port) + " (127.0.0.1)");
    EXPECT_EQ (link->getConsoleDescription(), "console.test:" + juce::String (port));
    EXPECT_EQ (responder->getPollCount(), 0u);
}
