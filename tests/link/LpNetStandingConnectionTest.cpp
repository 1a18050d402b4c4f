#include "link/LpNet.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace
{
// One end for the link, the other for the test, which plays the console.
struct SocketPair
{
    SocketPair() { ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles.data()); }
    ~SocketPair()
    {
        if (handles[1] >= 0)
            ::close (handles[1]);
    }

    std::unique_ptr<StreamingSocket> linkEnd() { return StreamingSocket::adopt (std::exchange (handles[0], -1)); }

    void send (const WireFrames::Bytes& bytes) { ASSERT_EQ (::write (handles[1], bytes.data(), bytes.size()), (ssize_t) bytes.size()); }

    WireFrames::Bytes receive (size_t count)
    {
        WireFrames::Bytes bytes (count);
        const auto got = ::recv (handles[1], bytes.data(), count, MSG_WAITALL);
        bytes.resize (got > 0 ? (size_t) got : 0);
        return bytes;
    }

    std::array<int, 2> handles { -1, -1 };
};
} // namespace

TEST (LpNetStandingConnection, QueriesOverTheGivenConnectionAndStaysDownAfterAFailureUntilGivenAnother)
{
    SocketPair first;
    LpNet link (first.linkEnd());
    ASSERT_TRUE (link.isConnected());

    first.send (WireFrames::pageReply (0x0102));
    int page = -1;
    EXPECT_TRUE (link.getPage (&page));
    EXPECT_EQ (page, 0x0102);
    EXPECT_EQ (first.receive (6), WireFrames::make (WireFrames::pageQuery));

    // A wrong echo fails the query and closes the connection; nothing searches.
    first.send (WireFrames::pageReply (7, WireFrames::recallQuery));
    EXPECT_FALSE (link.getPage (&page));
    EXPECT_EQ (page, 0x0102);
    EXPECT_FALSE (link.isConnected());
    link.connect();
    EXPECT_FALSE (link.isConnected()) << "a link over a standing connection never searches";
    EXPECT_EQ (first.receive (7), WireFrames::make (WireFrames::pageQuery)) << "the link's end was not closed";

    SocketPair second;
    link.adoptConnection (second.linkEnd());
    EXPECT_TRUE (link.setGM (0));
    EXPECT_EQ (second.receive (6), WireFrames::make (WireFrames::gmLevel));
}

TEST (LpNetStandingConnection, FramesTheConsoleCannotTakeYetGoOutWholeAndInOrderOnceItReads)
{
    SocketPair pair;

    // A small send buffer, so most of the frames wait in the link while the console reads nothing.
    int small = 4096;
    ASSERT_EQ (::setsockopt (pair.handles[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof (small)), 0);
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
