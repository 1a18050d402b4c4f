/*
 * Checks how a link searches by broadcast: when it polls, which replies it believes, where it then
 * connects, and that neither refusals nor a flood stop it. Each test first scripts the responder's
 * replies, then creates the link, whose search runs in the background, and watches the recorded
 * polls and the listening sockets. The replies must be set before the link exists, or the first
 * poll could be answered with something else.
 */
#include "LinkTestBase.h"

#include <chrono>
#include <future>

namespace
{
using Bytes = PollResponder::Bytes;

// Takes the bytes by value, so the caller's reply stays intact and calls can be nested to change
// two bytes of one copy.
Bytes with (Bytes bytes, size_t offset, unsigned char value)
{
    bytes[offset] = value;
    return bytes;
}
} // namespace

using LpNetDiscovery = LinkTestBase;

TEST_F (LpNetDiscovery, FirstPollHalfASecondAfterStartThenOnePerPass)
{
    responder->setReplies ({});

    const auto start = std::chrono::steady_clock::now();
    link = std::make_unique<LpNet>();
    ASSERT_TRUE (responder->waitForPolls (2, deadlineMs));

    const auto polls = responder->getPolls();
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds> (polls[0].time - start).count();
    const auto betweenPolls = std::chrono::duration_cast<std::chrono::milliseconds> (polls[1].time - polls[0].time).count();

    // Timers may fire a little early; the slack keeps to well under a wait.
    constexpr int slackMs = 50;
    EXPECT_GE (sinceStart, LpNet::searchPauseMs - slackMs);
    EXPECT_LT (sinceStart, 5000);
    // Two waits lie between the polls and each may end early, hence twice the slack.
    EXPECT_GE (betweenPolls, LpNet::searchPauseMs + LpNet::replyWaitMs - 2 * slackMs) << "a pass is the pause plus a reply wait";

    const auto poll = WireFrames::poll();

    for (const auto& p : polls)
    {
        EXPECT_EQ (p.bytes, poll);
        EXPECT_EQ (p.sourceAddress, 0x7f000001u) << "sent from a socket bound to the interface's address";
        EXPECT_GT (p.sourcePort, 0);
    }

    EXPECT_FALSE (link->isConnected());
}

TEST_F (LpNetDiscovery, RepliesThatFailACheckAreIgnored)
{
    // Every bad reply names a trap console and arrives before the good one.
    TcpListener trap;
    ASSERT_TRUE (trap.isOpen());

    // Well formed until altered below, and its port leads to the trap, so a reply wrongly accepted
    // shows up as a connection there.
    const auto bad = WireFrames::discoveryReply (0x7f000001u, trap.getPort());
    const auto good = WireFrames::discoveryReply (0x7f000001u, listener->getPort(), 0x00, 0x01);

    auto shortReply = bad;
    // Keeps offsets 0 to 18 and cuts off what follows.
    shortReply.resize (19);

    responder->setReplies ({
        with (bad, 0, 'X'), // magic
        with (bad, 7, 'x'), // no zero byte after the magic
        with (with (bad, 8, 0x00), 9, 0x41), // opcode in the other byte order
        with (bad, 8, 0x40), // the poll's opcode
        with (with (bad, 11, 0x00), 10, 0x01), // marker moved to offset 10
        with (bad, 11, 0x02), // marker
        with (bad, 18, 0x01), // ignore flag
        shortReply, // no flags word
        WireFrames::discoveryReply (0x00000000u, trap.getPort()),
        WireFrames::discoveryReply (0xffffffffu, trap.getPort()),
        WireFrames::discoveryReply (0xe0000001u, trap.getPort()),
        WireFrames::discoveryReply (0x7f000001u, 0),
        good,
    });

    ASSERT_TRUE (startConnected());
    EXPECT_EQ (trap.accept (200), nullptr);
}

TEST_F (LpNetDiscovery, ConnectsToTheAddressAndPortInTheReplyNotTheSender)
{
    TcpListener elsewhere ("127.0.0.2");
    ASSERT_TRUE (elsewhere.isOpen());
    responder->setReplies ({ WireFrames::discoveryReply (0x7f000002u, elsewhere.getPort()) });

    link = std::make_unique<LpNet>();
    ASSERT_TRUE (awaitConnection (elsewhere));
    EXPECT_EQ (peer->getLocalAddress(), 0x7f000002u);
    EXPECT_EQ (responder->getPolls().front().sourceAddress, 0x7f000001u);
    EXPECT_EQ (listener->accept (0), nullptr);
}

TEST_F (LpNetDiscovery, RefusedConsoleIsTriedAgainInLaterPasses)
{
    // The port is held but does not listen yet, so connections to it are refused until
    // startListening().
    TcpListener refusing ("127.0.0.1", false);
    ASSERT_TRUE (refusing.isOpen());
    responder->setReplies ({ WireFrames::discoveryReply (0x7f000001u, refusing.getPort()) });

    link = std::make_unique<LpNet>();
    ASSERT_TRUE (responder->waitForPolls (3, deadlineMs)) << "the search goes on";
    EXPECT_FALSE (link->isConnected());

    ASSERT_TRUE (refusing.startListening());
    ASSERT_TRUE (awaitConnection (refusing));
}

TEST_F (LpNetDiscovery, FloodingSenderHoldsNeitherTheSearchNorShutdown)
{
    responder->setReplies ({});
    responder->setFloodInterval (20);

    link = std::make_unique<LpNet>();
    EXPECT_TRUE (responder->waitForPolls (3, 15000)) << "the reply wait on one interface never ended";

    // Runs on another thread so that a shutdown that hangs can be timed instead of hanging the
    // test.
    auto shutdown = std::async (std::launch::async, [this]
        { link.reset(); });
    const bool finished = shutdown.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    responder->setFloodInterval (0); // lets a hung shutdown end, so the test can report it
    shutdown.get();
    EXPECT_TRUE (finished) << "shutdown waited for the flood to stop";
}
