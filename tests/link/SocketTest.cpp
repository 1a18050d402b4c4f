/*
 * Tests the socket classes against real sockets on this machine, with TestSocket, TcpListener or
 * PollResponder at the other end. The expectations share one convention: reads and writes return a
 * byte count or -1, and waitUntilReady returns 1 when ready, 0 when the time runs out and -1 when
 * the socket cannot be used. Ports are mostly picked by the system and read back, so that tests do
 * not collide over fixed numbers.
 */
#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "consoles/TestSocket.h"
#include "link/DatagramSocket.h"
#include "link/DiscoveryReply.h"
#include "link/LpNet.h"
#include "link/StreamingSocket.h"
#include "network/TestNetwork.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
// A port on which nothing listens: bound once by the system, then released.
int unusedTcpPort()
{
    // The probe is closed on return, after its port was read. Nothing holds the port from then on,
    // so callers should use it at once.
    TcpListener probe ("127.0.0.1", false);
    return probe.getPort();
}

void sendDatagramTo (int port, const void* data, size_t size)
{
    // The send is not checked here; a caller learns of the arrival by waiting on the receiving
    // socket.
    TestSocket sender (TestSocket::Type::datagram);
    sender.sendTo (data, (int) size, IpAddress::localhost.toUint32(), port);
}
} // namespace

// A port or address in the wrong order binds or sends elsewhere without any
// error, so the bytes are checked as they lie in memory, high byte first.
TEST (Socket, ByteOrderPutsTheHighByteFirst)
{
    const juce::uint16 wire16 = Socket::HostToNetworkUint16 (0x1f90);
    const juce::uint32 wire32 = Socket::HostToNetworkUint32 (0xc0a80114u);
    const auto* bytes16 = reinterpret_cast<const unsigned char*> (&wire16);
    const auto* bytes32 = reinterpret_cast<const unsigned char*> (&wire32);

    // On a little-endian machine an unconverted 0x1f90 would lie in memory as 0x90, 0x1f and fail
    // here.
    EXPECT_EQ (std::vector<int> (bytes16, bytes16 + 2), (std::vector<int> { 0x1f, 0x90 }));
    EXPECT_EQ (std::vector<int> (bytes32, bytes32 + 4), (std::vector<int> { 0xc0, 0xa8, 0x01, 0x14 }));
    EXPECT_EQ (Socket::NetworkToHostUint16 (wire16), 0x1f90);
    EXPECT_EQ (Socket::NetworkToHostUint32 (wire32), 0xc0a80114u);
}

TEST (Socket, OptionSet)
{
    struct Case
    {
        Socket::Kind kind;
        bool broadcast, reuse;
    };

    // The third case has reuse without broadcast, so swapping the two flags would show.
    const Case cases[] = {
        { Socket::Kind::datagram, true, true },
        { Socket::Kind::datagram, false, false },
        { Socket::Kind::datagram, false, true },
        { Socket::Kind::stream, false, false },
    };

    for (const auto& c : cases)
    {
        const bool isStream = c.kind == Socket::Kind::stream;
        SCOPED_TRACE (testing::Message() << "stream " << isStream << " broadcast " << c.broadcast << " reuse " << c.reuse);

        TestSocket socket (isStream ? TestSocket::Type::stream : TestSocket::Type::datagram);
        ASSERT_TRUE (socket.isOpen());

        // Switched on first, so "off" has to be set explicitly to show up.
        ASSERT_TRUE (socket.setOption (TestSocket::Option::reuseAddress, 1));

        EXPECT_TRUE (Socket::applyOptions (socket.getHandle(), c.kind, c.broadcast, c.reuse));
        // The sizes are lower bounds because a system may report more than was asked for; Linux
        // reports double.
        EXPECT_GE (socket.getOption (TestSocket::Option::receiveBufferSize), 65536);
        EXPECT_GE (socket.getOption (TestSocket::Option::sendBufferSize), 65536);
        EXPECT_EQ (socket.getOption (TestSocket::Option::reuseAddress) != 0, c.reuse);

        // Switching off the send delay belongs to TCP and broadcasting to datagrams, so each kind
        // is asked only for its own option.
        if (isStream)
        {
            EXPECT_NE (socket.getOption (TestSocket::Option::noDelay), 0);
        }
        else
        {
            EXPECT_EQ (socket.getOption (TestSocket::Option::broadcast) != 0, c.broadcast);
        }
    }

    EXPECT_FALSE (Socket::applyOptions (Socket::invalidHandle, Socket::Kind::datagram, false, false));
}

TEST (StreamingSocket, EveryOperationFailsWhileNotConnected)
{
    // Never connected, so even a wait with no time-out must give -1, not the 0 that means "nothing
    // yet".
    StreamingSocket socket;
    char byte = 0;

    EXPECT_FALSE (socket.isConnected());
    EXPECT_EQ (socket.read (&byte, 1, true), -1);
    EXPECT_EQ (socket.write (&byte, 1), -1);
    EXPECT_EQ (socket.waitUntilReady (true, 0), -1);
    EXPECT_EQ (socket.waitUntilReady (false, 0), -1);
}

TEST (StreamingSocket, ConnectToAClosedPortFailsWithoutWaiting)
{
    const int port = unusedTcpPort();
    ASSERT_GT (port, 0);

    StreamingSocket socket;
    const auto start = std::chrono::steady_clock::now();
    // The time-out is 20 seconds but the attempt must end within 10, which shows that the refusal
    // ended it and not the clock.
    EXPECT_FALSE (socket.connect ("127.0.0.1", port, 20000));
    EXPECT_LT (TestNetwork::millisecondsSince (start), 10000);
    EXPECT_FALSE (socket.isConnected());

    char byte = 0;
    EXPECT_EQ (socket.write (&byte, 1), -1);
}

TEST (StreamingSocket, ConnectToASilentPortTimesOut)
{
    // With a backlog of 0 the first connection fills the queue; the system then
    // drops further handshakes, so the next attempt hears nothing.
    TcpListener full ("127.0.0.1", true, 0);
    ASSERT_TRUE (full.isOpen());

    // This connection has to stay open during the second attempt, since it is what keeps the queue
    // full.
    StreamingSocket first;
    ASSERT_TRUE (first.connect ("127.0.0.1", full.getPort(), 5000));

    StreamingSocket second;
    const auto start = std::chrono::steady_clock::now();
    const bool connected = second.connect ("127.0.0.1", full.getPort(), 700);
    const int elapsed = TestNetwork::millisecondsSince (start);

    if (connected)
        GTEST_SKIP() << "this system accepted a connection beyond the backlog";

    // Fifty milliseconds under the 700 asked for, to allow for timers that fire a little early.
    EXPECT_GE (elapsed, 650);
    EXPECT_FALSE (second.isConnected());
}

TEST (StreamingSocket, ConnectToAddressTakesNumericAddressesOnly)
{
    TcpListener listener;
    ASSERT_TRUE (listener.isOpen());

    // "localhost" names the listener's address too: only the lookup tells the cases apart.
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.1", true },
        { "localhost", false },
        { "console.test", false },
        { "", false },
    };

    for (const auto& [address, connects] : cases)
    {
        SCOPED_TRACE (address);
        StreamingSocket socket;
        EXPECT_EQ (socket.connectToAddress (address, listener.getPort(), 3000, nullptr), connects);
        EXPECT_EQ (socket.isConnected(), connects);
        // A refused address must not have reached the listener either. That check uses a zero
        // wait, so the failing cases cost no time.
        EXPECT_EQ (listener.accept (connects ? 3000 : 0) != nullptr, connects);
    }
}

TEST (StreamingSocket, ReadyReadAndWriteAgainstALivePeerThenAClosedOne)
{
    TcpListener listener;
    ASSERT_TRUE (listener.isOpen());

    StreamingSocket socket;
    ASSERT_TRUE (socket.connect ("127.0.0.1", listener.getPort(), 3000));
    auto peer = listener.accept (3000);
    ASSERT_NE (peer, nullptr);

    // A fresh connection has nothing to read but has room to write, so the two directions give
    // different answers.
    EXPECT_EQ (socket.waitUntilReady (true, 0), 0);
    EXPECT_EQ (socket.waitUntilReady (false, 0), 1);

    const auto frame = WireFrames::make (WireFrames::gmLevel, 8192);
    EXPECT_EQ (socket.write (frame.data(), (int) frame.size()), (int) frame.size());
    EXPECT_EQ (peer->receive (frame.size(), 3000), frame);

    ASSERT_TRUE (peer->send (WireFrames::pageReply (5)));
    ASSERT_EQ (socket.waitUntilReady (true, 3000), 1);
    unsigned char reply[3] = {};
    // With waitForAll the read returns only once all three bytes are in. The last one is the low
    // byte of page 5.
    EXPECT_EQ (socket.read (reply, 3, true), 3);
    EXPECT_EQ (reply[2], 0x05);

    // Two bytes are waiting and three are asked for: without waitForAll the read returns what is there.
    ASSERT_TRUE (peer->send ({ 0x01, 0x02 }));
    ASSERT_EQ (socket.waitUntilReady (true, 3000), 1);
    EXPECT_EQ (socket.read (reply, 3, false), 2);

    peer.reset(); // orderly close by the peer

    unsigned char byte = 0;
    // An orderly close reads as -1, not as the 0 that a plain recv would return.
    EXPECT_EQ (socket.read (&byte, 1, true), -1);

    // The first write after the close may still be taken; the peer's reset then makes writes fail.
    int result = 0;

    // At most 50 tries, 10 ms apart, give the peer's reset about half a second to arrive.
    for (int attempt = 0; attempt < 50 && result >= 0; ++attempt)
    {
        result = socket.write (frame.data(), (int) frame.size());

        if (result >= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    EXPECT_EQ (result, -1); // and no SIGPIPE ended the process
}

TEST (DatagramSocket, BindsToTheGivenAddressAndPort)
{
    DatagramSocket chosen (Socket::anyPort, false, false, IpAddress::localhost);
    EXPECT_GT (chosen.getBoundPort(), 0);

    // Port -1 leaves the socket unbound, which getBoundPort reports as 0, the same value as for a
    // failed bind.
    DatagramSocket unbound (-1, false, false, IpAddress::localhost);
    EXPECT_EQ (unbound.getBoundPort(), 0);

    DatagramSocket reused (chosen.getBoundPort(), false, true, IpAddress::localhost);
    EXPECT_EQ (reused.getBoundPort(), 0) << "the port is taken and the first socket did not allow reuse";
}

TEST (DatagramSocket, WaitUntilReadyWithZeroTimeoutAnswersAtOnce)
{
    DatagramSocket socket (Socket::anyPort, false, false, IpAddress::localhost);
    const int port = socket.getBoundPort();
    ASSERT_GT (port, 0);

    EXPECT_EQ (socket.waitUntilReady (true, 0), 0);

    const unsigned char datagram[] = { 1, 2, 3, 4, 5 };
    sendDatagramTo (port, datagram, sizeof (datagram));
    ASSERT_EQ (socket.waitUntilReady (true, 3000), 1);
    // Asking again still gives 1: waiting does not use up the datagram, only reading does.
    EXPECT_EQ (socket.waitUntilReady (true, 0), 1);

    // A datagram longer than the buffer is cut, and the rest of it is gone.
    unsigned char buffer[3] = {};
    EXPECT_EQ (socket.read (buffer, 3, false), 3);
    EXPECT_EQ (buffer[2], 3);
    EXPECT_EQ (socket.waitUntilReady (true, 0), 0);

    // A zero-byte datagram reads as -1.
    sendDatagramTo (port, datagram, 0);
    // The empty datagram makes the socket ready like any other, so -1 from the read that follows
    // does not mean here that the socket was closed.
    ASSERT_EQ (socket.waitUntilReady (true, 3000), 1);
    EXPECT_EQ (socket.read (buffer, 3, false), -1);
}

// One failed connect is final: reads, writes and waits give -1 afterwards, and even a connect to a
// numeric address is refused.
TEST (DatagramSocket, FailedConnectLeavesItUnusable)
{
    DatagramSocket socket (Socket::anyPort, true, true, IpAddress::localhost);
    EXPECT_EQ (socket.write ("x", 1), -1) << "no destination recorded yet";

    EXPECT_FALSE (socket.connect (juce::String(), LpNet::discoveryPort, 3000));

    unsigned char buffer[4];
    EXPECT_EQ (socket.write ("x", 1), -1);
    EXPECT_EQ (socket.read (buffer, 4, false), -1);
    EXPECT_EQ (socket.waitUntilReady (true, 0), -1);
    EXPECT_FALSE (socket.connect (IpAddress::localhost, LpNet::discoveryPort, 3000));
}

TEST (DatagramSocket, UnboundSocketSendsToTheRecordedDestination)
{
    DatagramSocket receiver (Socket::anyPort, false, false, IpAddress::localhost);
    ASSERT_GT (receiver.getBoundPort(), 0);

    // No port is bound here; the system assigns one when the first datagram is sent.
    DatagramSocket sender (-1, false, false, IpAddress::any);
    ASSERT_TRUE (sender.connect (IpAddress::localhost, receiver.getBoundPort(), 3000));
    EXPECT_EQ (sender.write ("hello", 5), 5);

    ASSERT_EQ (receiver.waitUntilReady (true, 3000), 1);
    // Zeroed and longer than the text, so the five bytes received are followed by the terminator
    // that the string comparison needs.
    char buffer[16] = {};
    EXPECT_EQ (receiver.read (buffer, (int) sizeof (buffer), false), 5);
    EXPECT_STREQ (buffer, "hello");
}

TEST (DatagramSocket, BroadcastDestinationStillReceivesRepliesOnItsOwnPort)
{
    SKIP_UNLESS_PRIVATE_NETWORK();

    PollResponder responder;
    ASSERT_TRUE (responder.isOpen());
    const auto reply = WireFrames::discoveryReply (0x7f000001u, 1234);
    // Set before the poll goes out, so that the responder has its answer ready when the poll
    // arrives.
    responder.setReplies ({ reply });

    DatagramSocket socket (Socket::anyPort, true, true, IpAddress::localhost);
    const int port = socket.getBoundPort();
    ASSERT_GT (port, 0);
    // A UDP socket that the system itself connects takes datagrams only from that peer, and no
    // reply comes from the broadcast address. The destination must therefore be kept for sending
    // without limiting what is received.
    ASSERT_TRUE (socket.connect (IpAddress::broadcast, LpNet::discoveryPort, 3000));

    const auto poll = DiscoveryReply::makePoll();
    EXPECT_EQ (socket.write (poll.data(), (int) poll.size()), (int) poll.size());

    ASSERT_TRUE (responder.waitForPolls (1, 5000));
    const auto received = responder.getPolls().front();
    EXPECT_EQ (received.sourceAddress, 0x7f000001u);
    EXPECT_EQ (received.sourcePort, port);
    EXPECT_EQ (received.bytes, PollResponder::Bytes (poll.begin(), poll.end()));

    ASSERT_EQ (socket.waitUntilReady (true, 5000), 1);
    // Far larger than the reply, so a datagram with extra bytes would show in the count and not be
    // cut to fit.
    unsigned char buffer[1024];
    const int got = socket.read (buffer, (int) sizeof (buffer), false);
    ASSERT_EQ (got, (int) reply.size());
    EXPECT_EQ (PollResponder::Bytes (buffer, buffer + got), reply);
}
