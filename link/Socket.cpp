#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

juce::uint16 Socket::HostToNetworkUint16 (juce::uint16 value) noexcept { return htons (value); }
juce::uint32 Socket::HostToNetworkUint32 (juce::uint32 value) noexcept { return htonl (value); }
juce::uint16 Socket::NetworkToHostUint16 (juce::uint16 value) noexcept { return ntohs (value); }
juce::uint32 Socket::NetworkToHostUint32 (juce::uint32 value) noexcept { return ntohl (value); }

namespace
{
bool setIntOption (int handle, int level, int option, int value)
{
    return setsockopt (handle, level, option, &value, sizeof (value)) == 0;
}
} // namespace

bool Socket::applyOptions (int handle, Kind kind, bool broadcast, bool addressReuse)
{
    if (handle < 0)
        return false;

    if (! setIntOption (handle, SOL_SOCKET, SO_RCVBUF, 65536)
        || ! setIntOption (handle, SOL_SOCKET, SO_SNDBUF, 65536))
        return false;

#ifdef SO_NOSIGPIPE
    if (! setIntOption (handle, SOL_SOCKET, SO_NOSIGPIPE, 1))
        return false;
#endif
    // Without SO_NOSIGPIPE every send carries MSG_NOSIGNAL instead (sendFlags()).

    if (! setIntOption (handle, SOL_SOCKET, SO_REUSEADDR, addressReuse ? 1 : 0))
        return false;

    if (kind == Kind::datagram)
        return ! broadcast || setIntOption (handle, SOL_SOCKET, SO_BROADCAST, 1);

    return setIntOption (handle, IPPROTO_TCP, TCP_NODELAY, 1);
}

int Socket::waitUntilReady (int handle, bool forReading, int timeoutMs)
{
    // select() cannot watch a handle beyond its fixed set size.
    if (handle < 0 || handle >= FD_SETSIZE)
        return -1;

    fd_set handles;
    timeval timeout {};
    timeval* timeoutPointer = nullptr;

    if (timeoutMs >= 0)
    {
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_usec = (timeoutMs % 1000) * 1000;
        timeoutPointer = &timeout;
    }

    int result;

    // Linux leaves the time still to go in the timeval, so a retry keeps the deadline.
    do
    {
        FD_ZERO (&handles);
        FD_SET (handle, &handles);

        result = forReading ? select (handle + 1, &handles, nullptr, nullptr, timeoutPointer)
                            : select (handle + 1, nullptr, &handles, nullptr, timeoutPointer);
    } while (result < 0 && errno == EINTR);

    if (result < 0)
        return -1;

    int pendingError = 0;
    socklen_t length = sizeof (pendingError);

    if (getsockopt (handle, SOL_SOCKET, SO_ERROR, &pendingError, &length) != 0 || pendingError != 0)
        return -1;

    return FD_ISSET (handle, &handles) ? 1 : 0;
}

int Socket::readLoop (int handle, void* buffer, int maxBytes, bool waitForAll, const std::atomic<bool>& isUsable)
{
    auto* bytes = static_cast<char*> (buffer);
    int gathered = 0;

    while (gathered < maxBytes)
    {
        ssize_t count;

        do
        {
            count = ::read (handle, bytes + gathered, (size_t) (maxBytes - gathered));
        } while (count < 0 && errno == EINTR && isUsable.load());

        if (count <= 0 || ! isUsable.load())
            return gathered > 0 ? gathered : -1;

        gathered += (int) count;

        if (! waitForAll)
            break;
    }

    return gathered;
}

int Socket::sendFlags() noexcept
{
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0;
#endif
}

bool Socket::setBlocking (int handle, bool shouldBlock)
{
    const int flags = fcntl (handle, F_GETFL, 0);

    if (flags < 0)
        return false;

    const int newFlags = shouldBlock ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl (handle, F_SETFL, newFlags) == 0;
}

void Socket::closeHandle (int& handle)
{
    if (handle >= 0)
        ::close (handle);

    handle = invalidHandle;
}

bool Socket::resolveAndOpen (const juce::String& host, int port, int socketType, int& handle, sockaddr_storage& address, socklen_t& addressLength, bool numericOnly)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);

    addrinfo* resolved = nullptr;

    if (getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &resolved) != 0 || resolved == nullptr)
        return false;

    if (handle < 0)
        handle = ::socket (resolved->ai_family, resolved->ai_socktype, resolved->ai_protocol);

    const bool opened = handle >= 0;

    if (opened)
    {
        std::memset (&address, 0, sizeof (address));
        std::memcpy (&address, resolved->ai_addr, (size_t) resolved->ai_addrlen);
        addressLength = resolved->ai_addrlen;
    }
    else
    {
        handle = invalidHandle;
    }

    freeaddrinfo (resolved);
    return opened;
}
