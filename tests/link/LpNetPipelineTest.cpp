/*
 * Plays the console against a live link and checks what the link puts on the wire and what it
 * tells its listener. Most tests begin with startListened, which connects, attaches the recorder
 * and empties it. They then act through link or peer, run the message loop until enough events
 * were heard, and compare the recorded strings, so content, order and tag are checked together.
 * The last test attaches no listener and watches the number of connections instead.
 */
#include "LinkTestBase.h"

#include <chrono>
#include <future>
#include <thread>

namespace
{
using Bytes = PollResponder::Bytes;
using WireFrames::concat;
using Query = LpNet::Query;

/** What the link told its listener, in order, as the message thread heard it. */
class RecordingListener final : public LpNet::Listener
{
public:
    void linkConnectionChanged (bool isConnected, const juce::String&) override
    {
        heard.push_back (isConnected ? "connected" : "disconnected");
    }

    void linkReplied (const LpNet::Reply& reply) override
    {
        // Recall 3 with tag 7, active and named Wash, becomes "recall 3 #7 ok on Wash"; page 2
        // becomes "page #7 ok 2". A failed reply ends at "failed", so its page or info never
        // enters a comparison.
        juce::String text = reply.query.kind == Query::Kind::page ? "page" : "recall " + juce::String (reply.query.recall);
        text << " #" << (int) reply.tag << (reply.ok ? " ok" : " failed");

        if (reply.ok)
            text << (reply.query.kind == Query::Kind::page ? " " + juce::String (reply.page)
                                                           : juce::String (reply.info.active ? " on " : " off ") + reply.info.name);

        heard.push_back (text);
    }

    /** Runs the message loop until count things were heard. */
    bool waitForCount (size_t count, int timeoutMs = 10000)
    {
        // Callbacks arrive through the message loop, which runs only while this thread dispatches
        // it, here in slices of 5 ms. Merely sleeping would leave heard empty until the time-out.
        // More events than count also end the wait, so tests compare the whole list afterwards.
        return TestNetwork::waitUntil ([&]
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                return heard.size() >= count; },
            timeoutMs);
    }

    std::vector<juce::String> heard;
};

class LpNetPipeline : public LinkTestBase
{
protected:
    ::testing::AssertionResult startListened()
    {
        auto result = startConnected();

        if (! result)
            return result;

        // The listener is attached only after startConnected has succeeded, yet one "connected"
        // event is still expected.
        link->setListener (&recorder);

        if (! recorder.waitForCount (1) || recorder.heard.front() != "connected")
            return ::testing::AssertionFailure() << "the listener did not hear the connection";

        // Without this the connection event would count in the test's own waits, and waitForCount
        // (3) would return after two replies.
        recorder.heard.clear();
        return ::testing::AssertionSuccess();
    }

    // The recorder is a member of this class and so is destroyed before the base class's members.
    // The link must let go of it first. The link may be null here, because some tests reset it
    // themselves.
    void TearDown() override
    {
        if (link != nullptr)
            link->setListener (nullptr);

        LinkTestBase::TearDown();
    }

    const Bytes pageFrame = WireFrames::make (WireFrames::pageQuery);
    RecordingListener recorder;
};
} // namespace

// The whole round is read before any reply is sent, so a link that waited for each reply in turn
// would stall after the first frame and fail here.
TEST_F (LpNetPipeline, ARoundGoesOutAtOnceAndACommandPassesItsRepliesOnTheWire)
{
    ASSERT_TRUE (startListened());

    link->sendQueries ({ Query::page(), Query::recallNumber (3), Query::recallNumber (4) }, 7);
    const auto round = concat (concat (pageFrame, WireFrames::make (WireFrames::recallQuery, 3)), WireFrames::make (WireFrames::recallQuery, 4));
    EXPECT_EQ (peer->receive (round.size(), deadlineMs), round) << "every query before any reply";

    // Replies are still due; a command is not held back by them.
    ASSERT_TRUE (link->doRecall (9));
    EXPECT_EQ (peer->receive (WireFrames::frameSize, deadlineMs), WireFrames::make (WireFrames::recall, 9));

    // The three replies arrive joined together, and the link has to cut them apart by the order of
    // its queries. The last has flag 0 and an empty name, hence "off " with a trailing space.
    ASSERT_TRUE (peer->send (concat (concat (WireFrames::pageReply (2), WireFrames::recallReply (1, "Wash")), WireFrames::recallReply (0, ""))));
    ASSERT_TRUE (recorder.waitForCount (3));
    EXPECT_EQ (recorder.heard, (std::vector<juce::String> { "page #7 ok 2", "recall 3 #7 ok on Wash", "recall 4 #7 ok off " }));
    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetPipeline, AReplyFailingMidRoundDropsTheLinkAndFailsTheRestAtOnce)
{
    struct Case
    {
        const char* what;
        Bytes replies; // to page, recall 1, recall 2
    };

    // In both cases the page query succeeds and recall 1 fails: first because a page reply stands
    // where its echo is due, then because the name stops after 'A' without its closing zero.
    const Case cases[] = {
        { "a foreign echo", concat (WireFrames::pageReply (2), WireFrames::pageReply (3)) },
        { "the console hangs up mid-name", concat (WireFrames::pageReply (2), Bytes { WireFrames::recallQuery, 1, 'A' }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (startListened());

        link->sendQueries ({ Query::page(), Query::recallNumber (1), Query::recallNumber (2) }, 1);
        ASSERT_EQ (peer->receive (3 * WireFrames::frameSize, deadlineMs).size(), 3 * WireFrames::frameSize);
        ASSERT_TRUE (peer->send (c.replies));
        // For the unfinished name, the end of the stream is what fails the reply, with no need to
        // wait for a time-out.
        peer->finishSending();

        // Three queries give three answers, even though recall 2 never got a byte, and
        // "disconnected" comes after them.
        ASSERT_TRUE (recorder.waitForCount (4));
        EXPECT_EQ (recorder.heard, (std::vector<juce::String> { "page #1 ok 2", "recall 1 #1 failed", "recall 2 #1 failed", "disconnected" }));

        // Later queries fail at once, and are still answered.
        recorder.heard.clear();
        link->sendQueries ({ Query::recallNumber (5) }, 2);
        ASSERT_TRUE (recorder.waitForCount (1));
        EXPECT_EQ (recorder.heard.front(), "recall 5 #2 failed");
        EXPECT_TRUE (peerClosedAfter ({}));

        // TearDown runs once per test, not per case, so each case cleans up here. The listener is
        // detached before the link goes, and the list is cleared last.
        link->setListener (nullptr);
        link.reset();
        peer.reset();
        recorder.heard.clear();
    }
}

TEST_F (LpNetPipeline, AQueuedReplyIsTimedFromTheEndOfTheReplyBeforeIt)
{
    ASSERT_TRUE (startListened());

    // Each reply's first byte comes 700 ms after the one before: the second
    // comes 1400 ms after its frame left, more than a byte may take, but only
    // 700 ms after the first reply ended.
    link->sendQueries ({ Query::page(), Query::page() }, 3);
    // Both frames have left before the first pause. A link timing each reply from its own frame
    // would therefore give up on the second one.
    ASSERT_EQ (peer->receive (2 * WireFrames::frameSize, deadlineMs).size(), 2 * WireFrames::frameSize);
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    ASSERT_TRUE (peer->send (WireFrames::pageReply (4)));
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    ASSERT_TRUE (peer->send (WireFrames::pageReply (5)));

    ASSERT_TRUE (recorder.waitForCount (2));
    EXPECT_EQ (recorder.heard, (std::vector<juce::String> { "page #3 ok 4", "page #3 ok 5" }));
    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetPipeline, AConsoleThatClosesTheConnectionIsSeenWithoutAQuery)
{
    struct Case
    {
        const char* what;
        bool reset;
    };

    for (const auto& c : { Case { "end of stream", false }, Case { "reset", true } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (startListened());
        // Counted before the close, so a higher count later can only come from a new search.
        const auto pollsBefore = responder->getPollCount();

        // The flag c.reset selects an abortive close. Otherwise peer.reset(), which destroys the
        // peer, ends the stream in the orderly way.
        if (c.reset)
            peer->abort();

        peer.reset();

        ASSERT_TRUE (recorder.waitForCount (1));
        EXPECT_EQ (recorder.heard.front(), "disconnected");
        EXPECT_FALSE (link->isConnected());
        EXPECT_FALSE (link->activeTap()) << "nothing is written to a closed connection";

        ASSERT_TRUE (awaitConnection (*listener)) << "the search starts again";
        EXPECT_GT (responder->getPollCount(), pollsBefore);

        link->setListener (nullptr);
        link.reset();
        peer.reset();
        recorder.heard.clear();
    }
}

TEST_F (LpNetPipeline, StatusChecksNeverStartASecondSearchBesideALiveConnection)
{
    // The thread that connects stays with its connection: however often the
    // status is asked while a connection is being made, no second search
    // starts and replaces it.
    link = std::make_unique<LpNet>();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        // The accept runs in the background so that this thread can keep asking for the status
        // while the connection is being made.
        auto accepted = std::async (std::launch::async, [this]
            { return listener->accept (deadlineMs); });

        while (! link->isConnected())
            std::this_thread::yield();

        peer = accepted.get();
        ASSERT_NE (peer, nullptr);

        for (int i = 0; i < 100000; ++i)
            link->isConnected();

        // Longer than a search pause: a second search would have connected by now.
        EXPECT_EQ (listener->accept (1000), nullptr);
        EXPECT_TRUE (link->isConnected());

        // The same link is used for the next attempt, which has to connect again with no call from
        // here other than isConnected.
        link->disconnect (true);
        EXPECT_TRUE (peerClosedAfter ({}));
    }
}
