// The allow-list against senders with addresses of their own, in a network
// namespace that osc_network_test.sh makes: 192.0.2.10 (allowed through
// 192.0.2.0/24) and 198.51.100.10 (not allowed) on its loopback interface.

#include "OscTestClient.h"
#include "remote/OscState.h"
#include "remote/OscTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace
{
constexpr const char* allowedHost = "192.0.2.10";
constexpr const char* otherHost = "198.51.100.10";

/** Connects from one local address and reads what comes within the deadline; -1 if it could not connect. */
int bytesReadOverTcp (const char* from, const char* to, int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);

    if (fd < 0)
        return -1;

    timeval timeout { OscTestClient::deadlineMs / 1000, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

    sockaddr_in local {}, remote {};
    local.sin_family = remote.sin_family = AF_INET;
    ::inet_pton (AF_INET, from, &local.sin_addr);
    ::inet_pton (AF_INET, to, &remote.sin_addr);
    remote.sin_port = htons ((std::uint16_t) port);

    int total = -1;

    if (::bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) == 0
        && ::connect (fd, reinterpret_cast<sockaddr*> (&remote), sizeof (remote)) == 0)
    {
        total = 0;
        char buffer[8192];

        // Until the full state's last bundle or the server's close.
        for (ssize_t n; total < 4000 && (n = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            total += (int) n;
    }

    ::close (fd);
    return total;
}
} // namespace

TEST (OscAllowedNetwork, OnlyAllowedSendersAreHeardAndTheRestCounted)
{
    if (std::getenv ("CORVEL_OSC_NETWORK") == nullptr)
        GTEST_SKIP() << "run by osc_network_test.sh, in a namespace of its own";

    IoThread io;
    std::atomic<int> requests { 0 };
    OscTransport transport (io, { [&] (auto r)
                                    { requests += (int) r.size(); },
                                    {} });
    ASSERT_TRUE (transport.start (0, OscAllowList ({ *OscAllowList::Network::parse ("192.0.2.0/24") })).wasOk());
    transport.publish (OscState::full ({}));

    // Not allowed: a datagram and a connection, both dropped unread and counted.
    OscTestClient stranger (OscTestClient::Transport::udp, transport.getPort(), otherHost, allowedHost);
    ASSERT_TRUE (stranger.isOpen());
    stranger.send ({ "/corvel/get", {} });
    stranger.send ({ "/corvel/stop", {} });
    EXPECT_EQ (bytesReadOverTcp (otherHost, allowedHost, transport.getPort()), 0) << "closed at once, nothing sent";

    // Allowed, from the named network and from loopback.
    OscTestClient friendly (OscTestClient::Transport::udp, transport.getPort(), allowedHost, allowedHost);
    friendly.send ({ "/corvel/get", {} });
    EXPECT_EQ (friendly.receive (3 + 2 * (size_t) ConsoleMirror::numRecalls).size(), 3 + 2 * (size_t) ConsoleMirror::numRecalls);
    EXPECT_GT (bytesReadOverTcp (allowedHost, allowedHost, transport.getPort()), 4000);

    OscTestClient local (OscTestClient::Transport::udp, transport.getPort(), "127.0.0.1", "127.0.0.1");
    local.send ({ "/corvel/stop", {} });

    for (int i = 0; i < 500 && requests < 1; ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (requests.load(), 1) << "only the local stop";
    EXPECT_TRUE (stranger.receive (1, 0).empty());
    EXPECT_EQ (transport.getDroppedCount(), 3) << "two datagrams and one connection";
}
