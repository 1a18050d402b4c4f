/*
 * Carries out the TestSocket operations with POSIX socket calls on the one descriptor the object
 * owns. Addresses and ports arrive in host order, are turned to network order in ipv4(), and are
 * turned back where the system reports them. Failure shows in the return values, and nothing here
 * throws on a failed system call. The destructor and abort() both end in close(), which leaves the
 * object without a descriptor.
 */
#include "TestSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in ipv4 (juce::uint32 address, int port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl (address);
    result.sin_port = htons ((uint16_t) port);
    return result;
}

bool levelAndName (TestSocket::Option option, int& level, int& name)
{
    switch (option)
    {
        case TestSocket::Option::receiveBufferSize:
            level = SOL_SOCKET;
            name = SO_RCVBUF;
            return true;
        case TestSocket::Option::sendBufferSize:
            level = SOL_SOCKET;
            name = SO_SNDBUF;
            return true;
        case TestSocket::Option::reuseAddress:
            level = SOL_SOCKET;
            name = SO_REUSEADDR;
            return true;
        case TestSocket::Option::broadcast:
            level = SOL_SOCKET;
            name = SO_BROADCAST;
            return true;
        case TestSocket::Option::noDelay:
            level = IPPROTO_TCP;
            name = TCP_NODELAY;
            return true;
    }

    // Reached only by a value outside the enumeration; getOption() and setOption() then make no
    // system call.
    return false;
}

int fd (TestSocket::Handle handle)
{
    return (int) handle;
}
} // namespace

juce::uint32 TestSocket::addressOf (const char* dottedText)
{
    return ntohl (::inet_addr (dottedText));
}

// SOCK_CLOEXEC keeps the descriptor out of programs the test process starts, which could otherwise
// hold the connection open after this end closes.
TestSocket::TestSocket (Type type)
    : handle (::socket (AF_INET, (type == Type::stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0))
{
    if (handle < 0)
        handle = invalidHandle;
}

TestSocket::TestSocket (Handle handleToOwn) : handle (handleToOwn) {}

TestSocket::~TestSocket()
{
    close();
}

void TestSocket::close()
{
    // The check lets close() run again after abort() or release(), as the destructor does, without
    // closing a descriptor number that may by then belong to something else.
    if (isOpen())
        ::close (fd (handle));

    handle = invalidHandle;
}

TestSocket::Handle TestSocket::release()
{
    // The caller must close the returned handle, since the destructor now finds nothing to close.
    return std::exchange (handle, invalidHandle);
}

bool TestSocket::bind (juce::uint32 address, int port)
{
    const auto local = ipv4 (address, port);
    return ::bind (fd (handle), reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
}

bool TestSocket::listen (int backlog)
{
    return ::listen (fd (handle), backlog) == 0;
}

std::unique_ptr<TestSocket> TestSocket::accept()
{
    // The flag is given again because an accepted socket does not take close-on-exec from the
    // listening one on Linux.
    const int peer = ::accept4 (fd (handle), nullptr, nullptr, SOCK_CLOEXEC);
    return peer >= 0 ? std::make_unique<TestSocket> ((Handle) peer) : nullptr;
}

bool TestSocket::connect (juce::uint32 address, int port)
{
    const auto remote = ipv4 (address, port);
    int result;

    do
        result = ::connect (fd (handle), reinterpret_cast<const sockaddr*> (&remote), sizeof (remote));
    while (result < 0 && errno == EINTR);

    return result == 0;
}

int TestSocket::getLocalPort() const
{
    sockaddr_in local {};
    socklen_t length = sizeof (local);
    // After a bind to port 0 this is how the port the system picked becomes known.
    return ::getsockname (fd (handle), reinterpret_cast<sockaddr*> (&local), &length) == 0 ? ntohs (local.sin_port) : -1;
}

juce::uint32 TestSocket::getLocalAddress() const
{
    sockaddr_in local {};
    socklen_t length = sizeof (local);
    return ::getsockname (fd (handle), reinterpret_cast<sockaddr*> (&local), &length) == 0 ? ntohl (local.sin_addr.s_addr) : 0;
}

bool TestSocket::waitReadable (int timeoutMs) const
{
    pollfd entry { fd (handle), POLLIN, 0 };
    int result;

    // A signal ends poll early with EINTR, which without the retry would look like a timeout.
    do
        result = ::poll (&entry, 1, timeoutMs);
    while (result < 0 && errno == EINTR);

    // Hang-ups and errors count as well, since poll reports them unasked; the receive that follows
    // tells them apart.
    return result > 0;
}

int TestSocket::send (const void* data, int size)
{
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; with it the call returns -1.
    return (int) ::send (fd (handle), data, (size_t) size, MSG_NOSIGNAL);
}

int TestSocket::receive (void* buffer, int size)
{
    return (int) ::recv (fd (handle), buffer, (size_t) size, 0);
}

int TestSocket::sendTo (const void* data, int size, juce::uint32 address, int port)
{
    const auto target = ipv4 (address, port);
    return (int) ::sendto (fd (handle), data, (size_t) size, 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target));
}

int TestSocket::receiveFrom (void* buffer, int size, juce::uint32& address, int& port)
{
    sockaddr_in sender {};
    socklen_t length = sizeof (sender);
    const auto got = ::recvfrom (fd (handle), buffer, (size_t) size, 0, reinterpret_cast<sockaddr*> (&sender), &length);
    // If the receive failed, sender is still zeroed, so address and port both come out as 0.
    address = ntohl (sender.sin_addr.s_addr);
    port = ntohs (sender.sin_port);
    return (int) got;
}

bool TestSocket::shutdownWrite()
{
    return ::shutdown (fd (handle), SHUT_WR) == 0;
}

void TestSocket::abort()
{
    // Lingering on with a time of 0 makes closing a TCP socket drop unsent data and send a reset,
    // so it must be set before close().
    const linger option { 1, 0 };
    ::setsockopt (fd (handle), SOL_SOCKET, SO_LINGER, &option, sizeof (option));
    close();
}

int TestSocket::getOption (Option option) const
{
    int level = 0, name = 0, value = -1;
    socklen_t length = sizeof (value);

    if (! levelAndName (option, level, name) || ::getsockopt (fd (handle), level, name, &value, &length) != 0)
        return -1;

    // Linux reports buffer sizes at twice the value set, so 8192 set reads back as 16384 if the
    // system's limit allows it.
    return value;
}

bool TestSocket::setOption (Option option, int value)
{
    int level = 0, name = 0;
    return levelAndName (option, level, name) && ::setsockopt (fd (handle), level, name, &value, sizeof (value)) == 0;
}

std::pair<std::unique_ptr<TestSocket>, std::unique_ptr<TestSocket>> TestSocket::connectedPair()
{
    int ends[2] = { -1, -1 };

    // These ends are not TCP sockets: they have no IPv4 address or port, and noDelay does not
    // apply to them.
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {};

    return { std::make_unique<TestSocket> ((Handle) ends[0]), std::make_unique<TestSocket> ((Handle) ends[1]) };
}
