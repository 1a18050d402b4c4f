// Replies are read in chunks as they arrive: a reply may come in pieces, and
// bytes that no query asked for end the connection rather than becoming part
// of a later reply.

#include "LinkTestBase.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using Bytes = PollResponder::Bytes;

using WireFrames::concat;
using WireFrames::pageReply;

const Bytes pageFrame = WireFrames::make (WireFrames::pageQuery);
const Bytes recallFrame = WireFrames::make (WireFrames::recallQuery, 3);
} // namespace

using LpNetReplyBuffer = LinkTestBase;

TEST_F (LpNetReplyBuffer, AReplyInPiecesGivesEachByteItsOwnSecond)
{
    ASSERT_TRUE (startConnected());

    // Three pauses of 400 ms: more than a second for the whole reply, never
    // more than one for any byte, well inside the bound on a whole reply.
    const auto reply = WireFrames::recallReply (0x01, "AB");
    const std::vector<Bytes> pieces { { reply[0] }, { reply[1], reply[2] }, { reply[3] }, { reply[4] } };
    constexpr int pauseMs = 400;

    auto console = std::async (std::launch::async, [&]
        {
            auto received = peer->receive (6, deadlineMs);

            for (size_t i = 0; i < pieces.size(); ++i)
            {
                if (i > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

                peer->send (pieces[i]);
            }

            return received; });

    const auto start = std::chrono::steady_clock::now();
    LpNet::RecallInfo info;
    EXPECT_TRUE (link->getRecall (3, info));
    EXPECT_GE (TestNetwork::millisecondsSince (start), 3 * pauseMs - 50) << "the reply was read whole";
    EXPECT_TRUE (info.active);
    EXPECT_EQ (info.name, "AB");
    EXPECT_EQ (console.get(), recallFrame);
    EXPECT_TRUE (link->isConnected());
}

TEST_F (LpNetReplyBuffer, ASteadyTrickleIsCutOffAndTheSearchStartsAgain)
{
    ASSERT_TRUE (startConnected());

    // Each byte comes in time, but the whole name would take ten seconds.
    const juce::String name ("ABCDEFGHIJKLMNOPQRST");
    constexpr int byteDelayMs = 500;
    std::atomic<bool> stop { false };

    auto console = std::async (std::launch::async, [&]
        {
            auto received = peer->receive (6, deadlineMs);
            Bytes reply { 0x15, 0x01 };

            for (int i = 0; i < name.length(); ++i)
                reply.push_back ((unsigned char) name[i]);

            reply.push_back (0x00);

            for (const auto byte : reply)
            {
                if (stop || ! peer->send ({ byte }))
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (byteDelayMs));
            }

            return received; });

    const auto pollsBefore = responder->getPollCount();
    LpNet::RecallInfo info;
    EXPECT_FALSE (link->getRecall (3, info));
    EXPECT_FALSE (link->isConnected());
    stop = true;

    EXPECT_EQ (console.get(), recallFrame);
    EXPECT_TRUE (info.active);
    EXPECT_LT (info.name.length(), name.length()) << "the query waited for the whole trickle";
    EXPECT_TRUE (name.startsWith (info.name));

    ASSERT_TRUE (awaitConnection (*listener)) << "the search starts again";
    EXPECT_GT (responder->getPollCount(), pollsBefore);
}

TEST_F (LpNetReplyBuffer, BytesNobodyAskedForDropTheLinkAndNeverReachALaterReply)
{
    struct Case
    {
        const char* what;
        Bytes unasked; // sent while nothing is asked
        Bytes reply; // the answer to one page query, which may carry more
        bool querySucceeds;
    };

    const Case cases[] = {
        { "a byte while idle", { WireFrames::pageQuery }, {}, false },
        { "a whole reply while idle", pageReply (7), {}, false },
        { "a reply with one byte too many", {}, concat (pageReply (5), { 0x00 }), true },
        { "a reply sent twice", {}, concat (pageReply (5), pageReply (5)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (startConnected());

        if (! c.unasked.empty())
        {
            ASSERT_TRUE (peer->send (c.unasked));
        }
        else
        {
            auto frame = answerOneQuery (c.reply);
            int page = -1;
            EXPECT_EQ (link->getPage (&page), c.querySucceeds);
            EXPECT_EQ (page, 5) << "a whole reply is taken before what follows it";
            EXPECT_EQ (frame.get(), pageFrame);
        }

        EXPECT_TRUE (peerClosedAfter ({})) << "dropped at once, with no query to time out";

        // The new connection's reply must be the one read, not anything from the old.
        ASSERT_TRUE (awaitConnection (*listener));
        auto frame = answerOneQuery (pageReply (9));
        int page = -1;
        EXPECT_TRUE (link->getPage (&page));
        EXPECT_EQ (page, 9);
        EXPECT_EQ (frame.get(), pageFrame);

        link.reset();
        peer.reset();
    }
}
