/*
 * Drives a real LpNet over loopback against a fake console and checks what commands send, what
 * queries return and how the link moves between searching, connected and idle. Once the link is
 * connected, peer holds the console's end, and awaitConnection() replaces it at a reconnection.
 * Queries block until their reply is in, so the console's part runs on another thread during the
 * call, and its future has to be collected before peer is used again. Query targets are filled
 * with stale values first, which shows whether a call wrote to them or left them alone.
 */
#include "LinkTestBase.h"
#include "SearchThread.h"
#include "commands/LinkCommands.h"

#include <chrono>
#include <future>

namespace
{
using Bytes = PollResponder::Bytes;

using WireFrames::recallReply;

// Starts the link thread as the link would, except that the first start fails.
struct FirstStartFails final
{
    bool operator() (juce::Thread& thread)
    {
        // The count goes up before it is compared, so the first call gives false without touching
        // the thread and later calls really start it.
        return ++attempts->count > 1 && thread.startThread();
    }

    struct Attempts
    {
        std::atomic<int> count { 0 };
    };

    // The hooks hold a copy of this object. Sharing the counter lets the test read, through its
    // own copy, the calls made on the link's copy.
    std::shared_ptr<Attempts> attempts = std::make_shared<Attempts>();
};

juce::String repeated (char c, int count)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) c), count);
}
} // namespace

using LpNetCommands = LinkTestBase;

TEST_F (LpNetCommands, EveryCommandSendsItsFrame)
{
    ASSERT_TRUE (startConnected());

    for (const auto& command : LinkCommands::all())
    {
        SCOPED_TRACE (command.what);
        // A plain command returns without a reply from the console, so it can be called on this
        // thread and its frame read afterwards.
        EXPECT_TRUE (command.call (*link));
        EXPECT_EQ (peer->receive (6, deadlineMs), command.frame);
    }

    // Each frame was read as exactly 6 bytes, so surplus bytes would show up in the next
    // comparison, and those of the last command show up here.
    EXPECT_TRUE (peer->receive (1, 100).empty()) << "nothing beyond the frames";
    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetCommands, PageReplies)
{
    ASSERT_TRUE (startConnected());

    // The page is two bytes, high byte first and unsigned: 0xff, 0xfe is 255 * 256 + 254 = 65534.
    // The values 65535 and 0 are ordinary pages and not signs of failure.
    const std::pair<Bytes, int> cases[] = {
        { WireFrames::pageReply (5), 5 },
        { { WireFrames::pageQuery, 0xff, 0xfe }, 65534 },
        { { WireFrames::pageQuery, 0xff, 0xff }, 65535 },
        { { WireFrames::pageQuery, 0x01, 0x00 }, 256 },
        { WireFrames::pageReply (0), 0 },
    };

    for (const auto& [reply, expected] : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (reply));
        // The console has to be waiting before getPage() is called, since that call does not
        // return until the reply is in.
        auto frame = answerOneQuery (reply);

        int page = -1;
        EXPECT_TRUE (link->getPage (&page));
        EXPECT_EQ (page, expected);
        // Collecting the future also ends the console's use of peer before the next round starts
        // another.
        EXPECT_EQ (frame.get(), WireFrames::make (WireFrames::pageQuery));
    }

    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetCommands, RecallReplies)
{
    ASSERT_TRUE (startConnected());

    struct Case
    {
        const char* what;
        int recall;
        Bytes reply;
        bool active;
        juce::String name;
    };

    // The limit is in bytes of the name as sent, before it is turned into characters.
    const std::string longestName ((size_t) LpNet::maxNameLength, 'n');
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    const Case cases[] = {
        { "active, no name", 0, recallReply (0x01, ""), true, {} },
        { "inactive AB", 5, recallReply (0x00, "AB"), false, "AB" },
        { "state 0x80 is active", 47, recallReply (0x80, "X"), true, "X" },
        { "state 0xff is active", 200, recallReply (0xff, "YZ"), true, "YZ" },
        { "utf-8 name", 1, recallReply (0x00, "Caf\xc3\xa9"), false, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "latin-1 name", 2, recallReply (0x01, "Caf\xe9"), true, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "name of the longest length", 3, recallReply (0x01, longestName), true, repeated ('n', LpNet::maxNameLength) },
        { "longer name, kept cut", 4, recallReply (0x00, std::string (300, 'n')), false, repeated ('n', LpNet::maxNameLength) + ellipsis },
        { "utf-8 name cut inside a character", 6, recallReply (0x01, std::string ((size_t) LpNet::maxNameLength - 1, 'n') + "\xc3\xa9\xc3\xa9"), true, repeated ('n', LpNet::maxNameLength - 1) + ellipsis },
        { "latin-1 name cut", 7, recallReply (0x01, "\xe9" + std::string ((size_t) LpNet::maxNameLength - 2, 'n') + "\xe9\xe9"), true, juce::String::charToString (0xe9) + repeated ('n', LpNet::maxNameLength - 2) + juce::String::charToString (0xe9) + ellipsis },
    };

    // Names are read as UTF-8 if they are valid and as Latin-1 if not, so both forms of the name
    // with an accent give the same text. A cut must not change that choice: with maxNameLength - 1
    // letters, the cut leaves the first byte of a two-byte character, which is dropped and not
    // shown as a Latin-1 letter. In the Latin-1 case each accent is one byte, so the second one
    // still fits and only the third is lost.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto frame = answerOneQuery (c.reply);

        LpNet::RecallInfo info;
        // The opposite of the expected state goes in first, so a reply that was not stored cannot
        // pass by chance.
        info.active = ! c.active;
        info.name = "stale";

        EXPECT_TRUE (link->getRecall (c.recall, info));
        EXPECT_EQ (info.active, c.active);
        EXPECT_EQ (info.name, c.name);
        // The recall number goes out as given, with 200 sent unchanged.
        EXPECT_EQ (frame.get(), WireFrames::make (WireFrames::recallQuery, c.recall));
    }

    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetCommands, BrokenRepliesDropTheLinkAndRestartTheSearch)
{
    ASSERT_TRUE (startConnected());

    int page = -7;
    LpNet::RecallInfo info;

    // The frames are the same in each case, because a failed query has still been sent in full
    // before its reply goes wrong.
    const Bytes pageFrame = WireFrames::make (WireFrames::pageQuery);
    const Bytes recallFrame = WireFrames::make (WireFrames::recallQuery, 9);

    enum class Peer
    {
        answers, // reads the frame, sends the reply, keeps the connection open
        answersThenHangsUp, // ... and closes the connection after the reply
        resetsBeforehand // resets the connection before the command goes out
    };

    enum class Query
    {
        page,
        recall,
        none // a plain command
    };

    struct Case
    {
        const char* what;
        Peer peerDoes;
        Bytes reply;
        Query query;
        Bytes frame; // what reaches the console
        bool active;
        juce::String name;
    };

    const Case cases[] = {
        { "page query answered with a foreign echo", Peer::answers, WireFrames::pageReply (5, WireFrames::recall), Query::page, pageFrame, false, "stale" },
        { "recall query answered with a foreign echo", Peer::answers, WireFrames::pageReply (256), Query::recall, recallFrame, false, "stale" },
        { "page reply breaks off", Peer::answersThenHangsUp, { WireFrames::pageQuery, 0x00 }, Query::page, pageFrame, false, "stale" },
        { "recall reply breaks off in the name", Peer::answersThenHangsUp, { WireFrames::recallQuery, 0x01, 'A', 0xc3 }, Query::recall, recallFrame, true, juce::String (juce::CharPointer_UTF8 ("A\xc3\x83")) },
        { "console does not answer", Peer::answers, {}, Query::page, pageFrame, false, "stale" },
        { "console reset the connection", Peer::resetsBeforehand, {}, Query::none, {}, false, "stale" },
    };

    const auto ask = [&] (Query query)
    {
        switch (query)
        {
            case Query::page:
                return link->getPage (&page);
            case Query::recall:
                return link->getRecall (9, info);
            case Query::none:
                break;
        }

        // Reached for Query::none alone. A plain command waits for no reply, so it can only fail
        // because the connection is gone.
        return link->activeTap();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        page = -7;
        info.active = false;
        info.name = "stale";

        std::future<Bytes> console;

        // The pause gives the reset time to reach the link before the command goes out. With peer
        // null and no future started, the checks on the frame and on the closing are passed over
        // for this case.
        if (c.peerDoes == Peer::resetsBeforehand)
        {
            peer->abort();
            peer.reset();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        else
        {
            const auto playConsole = [this, &c]
            {
                auto received = peer->receive (6, deadlineMs);
                peer->send (c.reply);

                // Closing after the send makes the reply break off at a known byte: the link gets
                // what was sent and then the end of the connection.
                if (c.peerDoes == Peer::answersThenHangsUp)
                    peer.reset();

                return received;
            };

            console = std::async (std::launch::async, playConsole);
        }

        // Taken before the command, because the link may start its new search as soon as the
        // command fails.
        const auto pollsBefore = responder->getPollCount();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (ask (c.query));
        const int elapsed = TestNetwork::millisecondsSince (start);
        EXPECT_FALSE (link->isConnected()) << "the connection is dropped at once";

        EXPECT_EQ (page, -7) << "a failed page query leaves its target alone";
        // A recall that breaks off in the name keeps what was read: the state 0x01 gives active,
        // and the name is A and a lone 0xc3, which is not valid UTF-8 and so is read as a Latin-1
        // letter. With a wrong echo no state was read, and the stale values stay.
        EXPECT_EQ (info.active, c.active);
        EXPECT_EQ (info.name, c.name);

        if (console.valid())
        {
            // Waiting for the console's thread here comes before the test of peer below, which
            // that thread may have reset.
            EXPECT_EQ (console.get(), c.frame);
        }

        if (c.reply.empty() && c.peerDoes == Peer::answers)
        {
            // The bound is a little under the full second to allow for timer rounding. The reset
            // case has an empty reply as well but must not wait, so it is left out by the
            // condition.
            EXPECT_GE (elapsed, 950) << "a silent console is given a second per byte";
        }

        if (peer != nullptr)
        {
            // The frame has been read already, so nothing more may come before the close.
            EXPECT_TRUE (peerClosedAfter ({}));
        }

        // This also gives peer the new connection, which the next case needs in order to start
        // from a connected link.
        ASSERT_TRUE (awaitConnection (*listener)) << "the search starts again";
        EXPECT_GT (responder->getPollCount(), pollsBefore);
    }
}

TEST_F (LpNetCommands, ConnectAndDisconnectMoveBetweenTheStates)
{
    ASSERT_TRUE (startConnected());

    // Connected: connect() drops the connection and searches anew.
    link->connect();
    // The old connection is given up inside connect() itself, so the state is false on return and
    // a new connection cannot be mistaken for the old one.
    EXPECT_FALSE (link->isConnected());
    EXPECT_TRUE (peerClosedAfter ({}));
    ASSERT_TRUE (awaitConnection (*listener));

    // With true the link goes back to searching, so its thread keeps running. With false, further
    // down, the thread has ended by the time the call returns.
    link->disconnect (true);
    EXPECT_FALSE (link->isConnected());
    EXPECT_TRUE (link->isThreadRunning());
    EXPECT_TRUE (peerClosedAfter ({}));
    ASSERT_TRUE (awaitConnection (*listener));

    // Idle: no search, and every command fails until connect().
    link->disconnect (false);
    EXPECT_FALSE (link->isConnected());
    EXPECT_FALSE (link->isThreadRunning());
    EXPECT_TRUE (peerClosedAfter ({}));

    const auto polls = responder->getPollCount();
    int page = -7;
    LpNet::RecallInfo info;
    EXPECT_FALSE (link->setGM (8192));
    EXPECT_FALSE (link->activeForward());
    EXPECT_FALSE (link->getPage (&page));
    EXPECT_FALSE (link->getRecall (0, info));
    EXPECT_EQ (page, -7);
    // Waiting 1600 ms gives a search that was still running the time to poll and connect, and the
    // unchanged poll count then rules it out.
    EXPECT_EQ (listener->accept (1600), nullptr);
    EXPECT_EQ (responder->getPollCount(), polls) << "no search runs while idle";

    link->connect();
    EXPECT_TRUE (link->isThreadRunning());
    ASSERT_TRUE (awaitConnection (*listener));
    EXPECT_TRUE (link->setGM (0));
    // The first frame on the new connection is level 0. The 8192 that was refused while idle was
    // not kept for later.
    EXPECT_EQ (peer->receive (WireFrames::frameSize, deadlineMs), WireFrames::make (WireFrames::gmLevel, 0));
}

namespace
{
struct StopCounter final : juce::Thread::Listener
{
    // JUCE calls this when the thread is told to exit, so the count shows a stop even if the
    // thread was started again straight away. It is atomic because the call can come from another
    // thread than the one that reads it.
    void exitSignalSent() override { ++count; }
    std::atomic<int> count { 0 };
};
} // namespace

TEST_F (LpNetCommands, ConnectWhileSearchingLeavesTheSearchAlone)
{
    // Without replies the search finds nothing and keeps running for the whole test.
    responder->setReplies ({});
    link = std::make_unique<LpNet>();

    StopCounter stops;
    link->addListener (&stops);

    // The first poll shows that the search is under way, so connect() meets a running one and not
    // one that is still starting.
    ASSERT_TRUE (responder->waitForPolls (1, deadlineMs));
    link->connect();
    EXPECT_EQ (stops.count, 0) << "the running search was stopped";
    EXPECT_TRUE (link->isThreadRunning());
    // A second poll after connect() shows that the search goes on as well as not having been
    // stopped.
    EXPECT_TRUE (responder->waitForPolls (2, deadlineMs));

    // The counter ends with this function, while the link lives until TearDown(), where stopping
    // its thread would call the listener again.
    link->removeListener (&stops);
}

TEST_F (LpNetCommands, WithoutAConsoleEveryCommandFailsAtOnceAndSendsNothing)
{
    responder->setReplies ({});
    link = std::make_unique<LpNet>();
    ASSERT_TRUE (responder->waitForPolls (1, deadlineMs)) << "the search is running";

    int page = -7;
    LpNet::RecallInfo info;
    info.active = true;
    info.name = "stale";

    const auto start = std::chrono::steady_clock::now();

    for (const auto& command : LinkCommands::all())
        EXPECT_FALSE (command.call (*link)) << command.what;

    EXPECT_FALSE (link->getPage (&page));
    EXPECT_FALSE (link->getRecall (4, info));

    // The bound is the second that a silent console is given for one byte, so even a single query
    // that waited for its reply would go over it.
    EXPECT_LT (TestNetwork::millisecondsSince (start), 1000) << "a query waited for a reply";
    EXPECT_FALSE (link->isConnected());
    EXPECT_EQ (page, -7);
    EXPECT_TRUE (info.active);
    EXPECT_EQ (info.name, "stale");
    // No connection attempt follows from the failed commands either.
    EXPECT_EQ (listener->accept (200), nullptr);
}

TEST_F (LpNetCommands, ASearchThatCouldNotStartIsStartedAgainByTheLinkItself)
{
    struct Case
    {
        const char* what;
        bool fixedAddress;
        bool idleFirst;
        bool searchesLater;
    };

    const Case cases[] = {
        { "searching: the search is started", false, false, true },
        { "at a fixed address: the connection is made", true, false, true },
        { "idle after disconnect (false): stays idle", false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A new starter for each case begins its count at 0, so each link sees its own first start
        // fail.
        FirstStartFails starter;
        LpNet::Hooks hooks;
        hooks.startThread = starter;

        // The responder lives through all the cases and its count goes on, so the idle case is
        // measured from here.
        const auto pollsBefore = responder->getPollCount();
        link = c.fixedAddress ? std::make_unique<LpNet> ("127.0.0.1", listener->getPort(), hooks)
                              : std::make_unique<LpNet> (hooks);

        // The constructor has tried once and got false. The link still exists and holds no thread,
        // which is the state each case starts from.
        ASSERT_EQ (starter.attempts->count, 1);
        EXPECT_FALSE (link->isThreadRunning());
        EXPECT_FALSE (link->setGM (8192)) << "a command was taken with no thread to send it";

        // Going idle must also cancel the new attempt that is pending, or the link would start
        // searching against the caller's wish.
        if (c.idleFirst)
            link->disconnect (false);

        // Nobody asks after the link: it tries again from the message loop.
        // A search pauses before its first poll, so one would show within
        // twice that after the second start.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (4 * LpNet::searchPauseMs);
        // Exactly 2 shows that the link stopped trying once a start had worked. In the idle case
        // the count stays at the constructor's one attempt.
        EXPECT_EQ (starter.attempts->count, c.searchesLater ? 2 : 1);
        EXPECT_EQ (link->isThreadRunning(), c.searchesLater);

        if (c.searchesLater)
        {
            EXPECT_TRUE (awaitConnection (*listener));
            EXPECT_TRUE (link->setGM (0));
            EXPECT_EQ (peer->receive (WireFrames::frameSize, deadlineMs), WireFrames::make (WireFrames::gmLevel, 0)) << "only what was sent once connected";
        }
        else
        {
            // The wait is twice the pause before a first poll, so a search begun by mistake would
            // have shown itself by then.
            EXPECT_FALSE (responder->waitForPolls (pollsBefore + 1, 2 * LpNet::searchPauseMs));
            EXPECT_EQ (listener->accept (0), nullptr);
        }

        // The link goes first, so that its thread and connection have ended before the next case
        // counts polls and takes a connection from the same listener.
        link.reset();
        peer.reset();
    }
}

TEST_F (LpNetCommands, StopDuringThePauseEndsTheSearchWithoutPolling)
{
    link = std::make_unique<LpNet>();

    // From the start of its body it is in its pause.
    ASSERT_TRUE (TestNetwork::waitUntil ([this]
        { return SearchThread::hasBegun (*link); },
        deadlineMs));
    // Stopping here meets the thread while it waits, so the wait has to notice the stop and must
    // not go on to a poll.
    link->disconnect (false);

    EXPECT_FALSE (link->isThreadRunning());
    // No poll within a second of the stop shows that the pause was broken off and not simply
    // followed by its poll.
    EXPECT_FALSE (responder->waitForPolls (1, 1000));
    EXPECT_EQ (listener->accept (0), nullptr);
}
