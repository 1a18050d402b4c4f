// Consoles that are odd but not broken: one that fails the same way soon
// after every connection, and hosts that name consoles that never answer.

#include "LinkTestBase.h"
#include "link/ConsoleSearch.h"
#include "link/RetryPause.h"
#include "link/StreamingSocket.h"

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// A console port that takes no connection: with a backlog of 0, the first
// connection fills the queue and the system then drops further handshakes.
struct SilentConsole
{
    SilentConsole() : listener ("127.0.0.1", true, 0) {}

    bool open()
    {
        return listener.isOpen() && filler.connect ("127.0.0.1", listener.getPort(), 5000)
               && ! StreamingSocket().connect ("127.0.0.1", listener.getPort(), 300);
    }

    TcpListener listener;
    StreamingSocket filler;
};

// count silent consoles, each named by a reply added to replies; none if the system does not keep them silent.
std::vector<std::unique_ptr<SilentConsole>> openSilentConsoles (int count, std::vector<PollResponder::Bytes>& replies)
{
    std::vector<std::unique_ptr<SilentConsole>> silent;

    for (int i = 0; i < count; ++i)
    {
        silent.push_back (std::make_unique<SilentConsole>());

        if (! silent.back()->open())
            return {};

        replies.push_back (WireFrames::discoveryReply (0x7f000001u, silent.back()->listener.getPort()));
    }

    return silent;
}

constexpr int slackMs = 50; // timers may fire a little early
} // namespace

using LpNetRetry = LinkTestBase;

TEST_F (LpNetRetry, AConsoleThatFailsSoonAfterEveryConnectionIsTriedAfterAGrowingPause)
{
    link = std::make_unique<LpNet>();

    // Each connection gets a byte nobody asked for at once: a broken reply.
    const int pauses[] = { LpNet::searchPauseMs, 2 * LpNet::searchPauseMs, 4 * LpNet::searchPauseMs };
    auto lastDrop = std::chrono::steady_clock::now();

    for (size_t i = 0; i <= std::size (pauses); ++i)
    {
        SCOPED_TRACE ("connection " + std::to_string (i + 1));
        ASSERT_TRUE (awaitConnection (*listener));

        if (i > 0)
        {
            EXPECT_GE (TestNetwork::millisecondsSince (lastDrop), pauses[i - 1] - slackMs) << "the pause grows";
        }

        EXPECT_TRUE (link->getRetryNote().isEmpty()) << "nothing to say while connected";
        ASSERT_TRUE (peer->send ({ WireFrames::pageQuery }));
        ASSERT_TRUE (peerClosedAfter ({}));
        lastDrop = std::chrono::steady_clock::now();
    }

    // Now in the longest pause: the tooltip's note says why and until when.
    ASSERT_TRUE (TestNetwork::waitUntil ([this]
        { return link->getRetryNote().isNotEmpty(); },
        deadlineMs));
    const auto note = link->getRetryNote();
    EXPECT_TRUE (note.startsWith ("127.0.0.1:" + juce::String (listener->getPort()) + " sent bytes that nothing asked for at ")) << note;
    EXPECT_TRUE (note.contains ("; next try at ")) << note;
    EXPECT_FALSE (link->isConnected());

    // A stop does not wait the pause out.
    const auto stopAt = std::chrono::steady_clock::now();
    link->disconnect (false);
    EXPECT_LT (TestNetwork::millisecondsSince (stopAt), RetryPause::longestMs / 2);
    EXPECT_FALSE (link->isThreadRunning());
    EXPECT_TRUE (link->getRetryNote().isEmpty()) << "no next try is coming";
    EXPECT_EQ (listener->accept (0), nullptr);
}

TEST_F (LpNetRetry, AConsoleThatNamesSilentConsolesHoldsTheSearchForABoundedTime)
{
    std::vector<PollResponder::Bytes> replies;
    const auto silent = openSilentConsoles (4, replies);

    if (silent.empty())
        GTEST_SKIP() << "this system accepts connections beyond the backlog";

    // Named one after another, each a full connection time-out.
    responder->setReplies (replies);
    ConsoleSearch search;
    const auto start = std::chrono::steady_clock::now();
    const auto found = search.search ([]
        { return false; });

    EXPECT_EQ (found.socket, nullptr);
    EXPECT_LT (TestNetwork::millisecondsSince (start), ConsoleSearch::interfaceBudgetMs + ConsoleSearch::consoleConnectTimeoutMs)
        << "the interface kept the pass beyond its budget";
}

TEST_F (LpNetRetry, AConsoleNamedAfterSilentOnesIsReachedInTheSamePoll)
{
    std::vector<PollResponder::Bytes> replies;
    const auto silent = openSilentConsoles (3, replies);

    if (silent.empty())
        GTEST_SKIP() << "this system accepts connections beyond the backlog";

    replies.push_back (WireFrames::discoveryReply (0x7f000001u, listener->getPort()));
    responder->setReplies (replies);

    link = std::make_unique<LpNet>();
    peer = listener->accept (4 * ConsoleSearch::interfaceBudgetMs);
    EXPECT_NE (peer, nullptr) << "the silent consoles, which answered no attempt, kept the one that answers from its turn";
    EXPECT_EQ (responder->getPollCount(), 1u) << "tried only after the silent ones, in a later poll";
}
