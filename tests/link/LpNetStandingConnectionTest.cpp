#include "consoles/ScriptedPeer.h"
#include "consoles/TestSocket.h"

#include "link/LpNet.h"
#include "wire/WireFrames.h"
#include <future>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Long, so that a slow shared machine never fails a test.
constexpr int deadlineMs = 10000;

// One end for the link, the other for the test, which plays the console.
struct SocketPair
{
    /** With a receive buffer size, the console's end gets that buffer (or the pair counts as not open). */
    explicit SocketPair (int consoleReceiveBufferSize = 0)
    {
        auto ends = TestSocket::connectedPair();
        link = std::move (ends.first);

        if (ends.second != nullptr
            && (consoleReceiveBufferSize == 0 || ends.second->setOption (TestSocket::Option::receiveBufferSize, consoleReceiveBufferSize)))
            console = std::make_unique<ScriptedPeer> (std::move (ends.second));
    }

    bool isOpen() const { return link != nullptr && console != nullptr; }

    std::unique_ptr<StreamingSocket> linkEnd() { return StreamingSocket::adopt (link->release()); }

    void send (const WireFrames::Bytes& bytes) { ASSERT_TRUE (console->send (bytes)); }

    /** What arrived, until count bytes did, the link's end closed, or the deadline passed. */
    WireFrames::Bytes receive (size_t count) { return console->receive (count, deadlineMs); }

    /** Plays the console for one query in the background: reads its frame, then answers; the future holds the frame. */
    std::future<WireFrames::Bytes> answer (WireFrames::Bytes reply)
    {
        return std::async (std::launch::async, [this, reply = std::move (reply)]
            {
                auto frame = receive (WireFrames::frameSize);
                console->send (reply);
                return frame; });
    }

    std::unique_ptr<TestSocket> link;
    std::unique_ptr<ScriptedPeer> console;
};
} // namespace

TEST (LpNetStandingConnection, QueriesOverTheGivenConnectionAndStaysDownAfterAFailureUntilGivenAnother)
{
    SocketPair first;
    ASSERT_TRUE (first.isOpen());
    LpNet link (first.linkEnd());
    ASSERT_TRUE (link.isConnected());

    auto frame = first.answer (WireFrames::pageReply (0x0102));
    int page = -1;
    EXPECT_TRUE (link.getPage (&page));
    EXPECT_EQ (page, 0x0102);
    EXPECT_EQ (frame.get(), WireFrames::make (WireFrames::pageQuery));

    // A wrong echo fails the query and closes the connection; nothing searches.
    frame = first.answer (WireFrames::pageReply (7, WireFrames::recallQuery));
    EXPECT_FALSE (link.getPage (&page));
    EXPECT_EQ (page, 0x0102);
    EXPECT_FALSE (link.isConnected());
    link.connect();
    EXPECT_FALSE (link.isConnected()) << "a link over a standing connection never searches";
    EXPECT_EQ (frame.get(), WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (first.receive (1), WireFrames::Bytes()) << "nothing after the frame";
    EXPECT_TRUE (first.console->hasEnded()) << "the link's end was not closed";

    SocketPair second;
    ASSERT_TRUE (second.isOpen());
    link.adoptConnection (second.linkEnd());
    EXPECT_TRUE (link.setGM (0));
    EXPECT_EQ (second.receive (6), WireFrames::make (WireFrames::gmLevel));
}

TEST (LpNetStandingConnection, FramesTheConsoleCannotTakeYetGoOutWholeAndInOrderOnceItReads)
{
    // A small send buffer, so most of the frames wait in the link while the
    // console reads nothing (and a small receive buffer at the console's end,
    // where the pair is a TCP connection).
    constexpr int small = 4096;
    SocketPair pair (small);
    ASSERT_TRUE (pair.isOpen());
    ASSERT_TRUE (pair.link->setOption (TestSocket::Option::sendBufferSize, small));
    LpNet link (pair.linkEnd());

    constexpr int frames = 3000;
    WireFrames::Bytes expected;

    for (int i = 0; i < frames; ++i)
    {
        ASSERT_TRUE (link.doRecall (i % 48));
        const auto frame = WireFrames::make (WireFrames::recall, i % 48);
        expected.insert (expected.end(), frame.begin(), frame.end());
    }

    EXPECT_EQ (pair.receive (expected.size()), expected);
    EXPECT_TRUE (link.isConnected());
}
