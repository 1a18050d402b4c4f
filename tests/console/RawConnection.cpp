/*
 * Opens blocking IPv4 sockets on loopback and moves raw bytes through them. The two factories
 * return an object that owns its descriptor, or holds -1 and the errno when connect or bind
 * failed. Timed reads wait in poll before each recv, so a silent peer costs a timeout rather than
 * a hang.
 */
#include "RawConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in loopback (int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = htons ((uint16_t) port);
    return a;
}
} // namespace

RawConnection RawConnection::tcp (int port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback (port);

    if (::connect (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close (s);
        return RawConnection (-1, error);
    }

    const int on = 1;
    ::setsockopt (s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    return RawConnection (s);
}

RawConnection RawConnection::udp()
{
    const int s = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto address = loopback (0);

    if (::bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        const int error = errno;
        ::close (s);
        return RawConnection (-1, error);
    }

    return RawConnection (s);
}

RawConnection::RawConnection (RawConnection&& other) noexcept
    : fd (other.fd), connectError (other.connectError)
{
    // Otherwise both destructors would close the same descriptor number, which may by then belong
    // to another socket.
    other.fd = -1;
}

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

// A peer that has gone gives false instead of a SIGPIPE that would end the test process.
bool RawConnection::send (const std::vector<uint8_t>& bytes)
{
    return fd >= 0 && ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size();
}

bool RawConnection::sendTo (int port, const std::vector<uint8_t>& bytes)
{
    const auto address = loopback (port);
    return fd >= 0
           && ::sendto (fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*> (&address), sizeof (address))
                  == (ssize_t) bytes.size();
}

bool RawConnection::waitReadable (int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    int result;

    // A wait interrupted by a signal starts again with the full timeout.
    while ((result = ::poll (&p, 1, timeoutMs)) < 0 && errno == EINTR)
    {
    }

    return result > 0;
}

// Each piece received restarts the timeout. For a count of 5000 the first recv takes at most 4096
// bytes, and later ones never go past the count, leaving the rest for the next read. The result is
// shorter if the peer closes or falls silent.
std::vector<uint8_t> RawConnection::read (size_t count, int timeoutMs)
{
    std::vector<uint8_t> result;

    while (fd >= 0 && result.size() < count && waitReadable (timeoutMs))
    {
        uint8_t buffer[4096];
        const auto wanted = std::min (sizeof (buffer), count - result.size());
        const auto got = ::recv (fd, buffer, wanted, 0);

        if (got <= 0)
            break;

        result.insert (result.end(), buffer, buffer + got);
    }

    return result;
}

bool RawConnection::waitForClose (int timeoutMs)
{
    while (fd >= 0 && waitReadable (timeoutMs))
    {
        uint8_t buffer[4096];
        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

        // Zero is an orderly close; an error such as a reset counts as closed too.
        if (got <= 0)
            return true;
    }

    return false;
}

std::optional<std::vector<uint8_t>> RawConnection::receiveDatagram (int timeoutMs)
{
    if (fd < 0 || ! waitReadable (timeoutMs))
        return std::nullopt;

    uint8_t buffer[2048];
    const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

    // Zero is a valid empty datagram here, not an end of stream.
    if (got < 0)
        return std::nullopt;

    return std::vector<uint8_t> (buffer, buffer + got);
}

int RawConnection::getLocalPort() const
{
    sockaddr_in bound {};
    socklen_t length = sizeof (bound);

    if (fd < 0 || ::getsockname (fd, reinterpret_cast<sockaddr*> (&bound), &length) != 0)
        return 0;

    return ntohs (bound.sin_port);
}

bool RawConnection::nothingPending()
{
    uint8_t byte;
    // Peeking leaves the byte for a later read. A closed TCP peer gives 0, so it does not count as
    // nothing pending.
    const auto got = ::recv (fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}
