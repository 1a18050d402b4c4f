// Winsock's headers come first, in this order, before anything that may
// bring in windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include "SystemSocket.h"

#include <cstring>
#include <mutex>

static_assert (sizeof (SOCKADDR_STORAGE) <= sizeof (SystemSocket::Address::bytes), "a socket address must fit");

namespace
{
// Winsock is started once for the process and left running: sockets may be
// closed by static destructors after main() has returned.
bool startWinsock()
{
    static std::once_flag once;
    static bool started = false;

    std::call_once (once, []
        {
        WSADATA data {};
        started = WSAStartup (MAKEWORD (2, 2), &data) == 0; });

    return started;
}

SOCKET toSocket (SystemSocket::Handle handle) noexcept { return (SOCKET) handle; }

SystemSocket::Handle fromSocket (SOCKET socket) noexcept
{
    return socket == INVALID_SOCKET ? SystemSocket::invalidHandle : (SystemSocket::Handle) socket;
}

const sockaddr* asSockaddr (const SystemSocket::Address& address) noexcept
{
    return reinterpret_cast<const sockaddr*> (address.bytes.data());
}

bool setIntOption (SOCKET handle, int level, int option, int value)
{
    return setsockopt (handle, level, option, reinterpret_cast<const char*> (&value), sizeof (value)) == 0;
}

bool wouldHaveBlocked() noexcept { return WSAGetLastError() == WSAEWOULDBLOCK; }

bool isBound (SOCKET handle)
{
    sockaddr_storage bound {};
    int length = sizeof (bound);
    return getsockname (handle, reinterpret_cast<sockaddr*> (&bound), &length) == 0;
}

// Winsock has no per-call "don't wait" flag: the socket turns non-blocking
// for the one call and back.
template <typename Call>
int withoutWaiting (SOCKET handle, Call&& call)
{
    u_long nonBlocking = 1;

    if (ioctlsocket (handle, FIONBIO, &nonBlocking) != 0)
        return -1;

    const int result = call();
    const bool blocked = result == SOCKET_ERROR && wouldHaveBlocked();

    u_long blocking = 0;
    ioctlsocket (handle, FIONBIO, &blocking);

    if (result == SOCKET_ERROR)
        return blocked ? SystemSocket::wouldBlock : -1;

    return result;
}
} // namespace

SystemSocket::Address SystemSocket::ipv4 (juce::uint32 hostOrderAddress, int port)
{
    sockaddr_in ip {};
    ip.sin_family = AF_INET;
    ip.sin_addr.s_addr = htonl (hostOrderAddress);
    ip.sin_port = htons ((u_short) port);

    Address address;
    std::memcpy (address.bytes.data(), &ip, sizeof (ip));
    address.length = (int) sizeof (ip);
    return address;
}

std::vector<SystemSocket::Address> SystemSocket::resolve (const juce::String& host, int port, Type type, bool numericOnly)
{
    std::vector<Address> addresses;

    // Winsock takes an empty name for every address of this machine; no name is no address.
    if (host.isEmpty() || ! startWinsock())
        return addresses;

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type == Type::stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);

    addrinfo* found = nullptr;

    if (getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &found) != 0)
        return addresses;

    for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof (Address::bytes))
            continue;

        Address address;
        std::memcpy (address.bytes.data(), entry->ai_addr, (size_t) entry->ai_addrlen);
        address.length = (int) entry->ai_addrlen;
        addresses.push_back (address);
    }

    freeaddrinfo (found);
    return addresses;
}

juce::String SystemSocket::toNumericText (const Address& address)
{
    char text[NI_MAXHOST] = {};

    if (! startWinsock() || getnameinfo (asSockaddr (address), (socklen_t) address.length, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) != 0)
        return {};

    return juce::String (text);
}

juce::uint32 SystemSocket::parseIpv4 (const juce::String& text)
{
    return ntohl (inet_addr (text.toRawUTF8()));
}

SystemSocket::Handle SystemSocket::openFor (const Address& address, Type type)
{
    if (! startWinsock())
        return invalidHandle;

    return fromSocket (::socket (asSockaddr (address)->sa_family, type == Type::stream ? SOCK_STREAM : SOCK_DGRAM, 0));
}

SystemSocket::Handle SystemSocket::openIpv4 (Type type)
{
    if (! startWinsock())
        return invalidHandle;

    return fromSocket (::socket (AF_INET, type == Type::stream ? SOCK_STREAM : SOCK_DGRAM, 0));
}

void SystemSocket::close (Handle handle)
{
    if (handle != invalidHandle)
        closesocket (toSocket (handle));
}

bool SystemSocket::setOption (Handle handle, Option option, int value)
{
    const auto socket = toSocket (handle);

    switch (option)
    {
        case Option::receiveBufferSize:
            return setIntOption (socket, SOL_SOCKET, SO_RCVBUF, value);
        case Option::sendBufferSize:
            return setIntOption (socket, SOL_SOCKET, SO_SNDBUF, value);
        case Option::noSigPipe:
            return true; // Windows has no SIGPIPE
        case Option::reuseAddress:
            if (value != 0)
                return setIntOption (socket, SOL_SOCKET, SO_REUSEADDR, 1);

            // Winsock lets a socket that asks for reuse take a port whose owner
            // did not; a socket that shares nothing claims its port for itself,
            // as on POSIX. Once bound, there is nothing left to claim.
            return setIntOption (socket, SOL_SOCKET, SO_REUSEADDR, 0)
                   && (isBound (socket) || setIntOption (socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1));
        case Option::broadcast:
            return setIntOption (socket, SOL_SOCKET, SO_BROADCAST, value);
        case Option::noDelay:
            return setIntOption (socket, IPPROTO_TCP, TCP_NODELAY, value);
    }

    return false;
}

bool SystemSocket::setBlocking (Handle handle, bool shouldBlock)
{
    u_long nonBlocking = shouldBlock ? 0 : 1;
    return ioctlsocket (toSocket (handle), FIONBIO, &nonBlocking) == 0;
}

bool SystemSocket::bind (Handle handle, const Address& address)
{
    return ::bind (toSocket (handle), asSockaddr (address), address.length) == 0;
}

int SystemSocket::getBoundIpv4Port (Handle handle)
{
    if (handle == invalidHandle)
        return -1;

    sockaddr_in bound {};
    int length = sizeof (bound);

    // Winsock does not name an unbound socket; POSIX gives it port 0.
    if (getsockname (toSocket (handle), reinterpret_cast<sockaddr*> (&bound), &length) != 0)
        return WSAGetLastError() == WSAEINVAL ? 0 : -1;

    return bound.sin_family == AF_INET ? ntohs (bound.sin_port) : -1;
}

SystemSocket::ConnectStart SystemSocket::startConnect (Handle handle, const Address& address)
{
    if (::connect (toSocket (handle), asSockaddr (address), address.length) == 0)
        return ConnectStart::connected;

    // A non-blocking connect that goes on reports "would block", not "in progress".
    return wouldHaveBlocked() ? ConnectStart::inProgress : ConnectStart::failed;
}

int SystemSocket::waitUntilReady (Handle handle, bool forReading, int timeoutMs)
{
    if (handle == invalidHandle)
        return -1;

    const auto socket = toSocket (handle);
    fd_set ready;
    fd_set failed;
    FD_ZERO (&ready);
    FD_ZERO (&failed);
    FD_SET (socket, &ready);
    FD_SET (socket, &failed);

    timeval timeout {};
    timeval* timeoutPointer = nullptr;

    if (timeoutMs >= 0)
    {
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_usec = (timeoutMs % 1000) * 1000;
        timeoutPointer = &timeout;
    }

    // A connection that failed shows in the exception set, not as writable.
    // (For reading that set would hold urgent data instead: not watched.)
    const int result = forReading ? select (0, &ready, nullptr, nullptr, timeoutPointer)
                                  : select (0, nullptr, &ready, &failed, timeoutPointer);

    if (result == SOCKET_ERROR)
        return -1;

    int pendingError = 0;
    int length = sizeof (pendingError);

    if (getsockopt (socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*> (&pendingError), &length) != 0 || pendingError != 0
        || (! forReading && FD_ISSET (socket, &failed)))
        return -1;

    return FD_ISSET (socket, &ready) ? 1 : 0;
}

int SystemSocket::receive (Handle handle, void* buffer, int maxBytes, bool dontWait, bool peek)
{
    const auto socket = toSocket (handle);
    const int flags = peek ? MSG_PEEK : 0;
    const auto call = [&]
    { return ::recv (socket, static_cast<char*> (buffer), maxBytes, flags); };

    if (dontWait)
        return withoutWaiting (socket, call);

    const int count = call();

    // A datagram longer than the buffer arrives cut to it, as on POSIX, though Winsock calls that an error.
    if (count == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE)
        return maxBytes;

    return count == SOCKET_ERROR ? -1 : count;
}

int SystemSocket::send (Handle handle, const void* data, int numBytes, bool dontWait)
{
    const auto socket = toSocket (handle);
    const auto call = [&]
    { return ::send (socket, static_cast<const char*> (data), numBytes, 0); };

    if (dontWait)
        return withoutWaiting (socket, call);

    const int count = call();
    return count == SOCKET_ERROR ? -1 : count;
}

int SystemSocket::sendTo (Handle handle, const void* data, int numBytes, const Address& address)
{
    const int sent = ::sendto (toSocket (handle), static_cast<const char*> (data), numBytes, 0, asSockaddr (address), address.length);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int SystemSocket::receiveFrom (Handle handle, void* buffer, int maxBytes, juce::uint32& senderAddress)
{
    SOCKADDR_STORAGE sender {};
    int length = sizeof (sender);
    const int count = ::recvfrom (toSocket (handle), static_cast<char*> (buffer), maxBytes, 0, reinterpret_cast<sockaddr*> (&sender), &length);

    senderAddress = sender.ss_family == AF_INET ? ntohl (reinterpret_cast<const sockaddr_in*> (&sender)->sin_addr.s_addr) : 0;

    // A datagram cut to the buffer still counts as read.
    if (count == SOCKET_ERROR)
        return WSAGetLastError() == WSAEMSGSIZE ? maxBytes : -1;

    return count;
}

bool SystemSocket::waitForConnects (const std::vector<Handle>& connecting, Handle readable, int timeoutMs, std::vector<bool>& finished, bool& readableReady)
{
    finished.assign (connecting.size(), false);
    readableReady = false;

    if (connecting.size() >= FD_SETSIZE)
        return false;

    // A connection that failed shows in the exception set, one that stands as writable.
    fd_set made;
    fd_set failed;
    fd_set arrived;
    FD_ZERO (&made);
    FD_ZERO (&failed);
    FD_ZERO (&arrived);

    for (const auto handle : connecting)
    {
        FD_SET (toSocket (handle), &made);
        FD_SET (toSocket (handle), &failed);
    }

    if (readable != invalidHandle)
        FD_SET (toSocket (readable), &arrived);

    if (connecting.empty() && readable == invalidHandle)
    {
        Sleep (timeoutMs < 0 ? INFINITE : (DWORD) timeoutMs);
        return true;
    }

    timeval timeout {};
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;

    if (select (0, &arrived, &made, &failed, timeoutMs < 0 ? nullptr : &timeout) == SOCKET_ERROR)
        return false;

    for (size_t i = 0; i < connecting.size(); ++i)
        finished[i] = FD_ISSET (toSocket (connecting[i]), &made) || FD_ISSET (toSocket (connecting[i]), &failed);

    readableReady = readable != invalidHandle && FD_ISSET (toSocket (readable), &arrived);
    return true;
}

SystemSocket::Activity SystemSocket::waitForActivity (Handle socket, bool forReading, bool forWriting, Handle wake, int timeoutMs)
{
    Activity activity;
    WSAPOLLFD handles[2] {};
    ULONG count = 0;
    int socketIndex = -1;
    int wakeIndex = -1;

    // WSAPoll takes only the entries to watch, and no error or hang-up flags
    // among the events asked for (it reports those whatever is asked).
    if (socket != invalidHandle && (forReading || forWriting))
    {
        socketIndex = (int) count;
        handles[count++] = { toSocket (socket), (SHORT) ((forReading ? POLLRDNORM : 0) | (forWriting ? POLLWRNORM : 0)), 0 };
    }

    if (wake != invalidHandle)
    {
        wakeIndex = (int) count;
        handles[count++] = { toSocket (wake), POLLRDNORM, 0 };
    }

    if (count == 0)
    {
        Sleep (timeoutMs < 0 ? INFINITE : (DWORD) timeoutMs);
        return activity;
    }

    if (WSAPoll (handles, count, timeoutMs < 0 ? -1 : timeoutMs) == SOCKET_ERROR)
    {
        activity.failed = true;
        return activity;
    }

    if (socketIndex >= 0)
    {
        const auto seen = handles[socketIndex].revents;
        activity.readable = (seen & (POLLRDNORM | POLLERR | POLLHUP)) != 0 && (forReading || (seen & (POLLERR | POLLHUP)) != 0);
        activity.writable = (seen & POLLWRNORM) != 0;

        if ((seen & POLLNVAL) != 0)
            activity.failed = true;
    }

    if (wakeIndex >= 0)
        activity.woken = (handles[wakeIndex].revents & POLLRDNORM) != 0;

    return activity;
}

std::vector<juce::uint32> SystemSocket::listIpv4Addresses()
{
    std::vector<juce::uint32> addresses;
    std::vector<unsigned char> buffer (16 * 1024);
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

    // The table can grow between asking its size and reading it: a few tries.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        auto size = (ULONG) buffer.size();
        auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data());
        const auto result = GetAdaptersAddresses (AF_INET, flags, nullptr, first, &size);

        if (result == ERROR_BUFFER_OVERFLOW)
        {
            buffer.resize (size);
            continue;
        }

        if (result != NO_ERROR)
            return addresses;

        for (auto* adapter = first; adapter != nullptr; adapter = adapter->Next)
        {
            for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
            {
                const auto* address = unicast->Address.lpSockaddr;

                if (address == nullptr || address->sa_family != AF_INET)
                    continue;

                sockaddr_in ip;
                std::memcpy (&ip, address, sizeof (ip));
                addresses.push_back (ntohl (ip.sin_addr.s_addr));
            }
        }

        return addresses;
    }

    return addresses;
}

bool SystemSocket::openWake (Handle& watched, Handle& notified)
{
    // WSAPoll watches sockets alone, so the wake-up is a datagram socket on
    // loopback that sends to itself. It is non-blocking: a notification that
    // finds its buffer full is not needed, the socket is readable already.
    watched = notified = invalidHandle;
    const auto handle = openIpv4 (Type::datagram);

    if (handle == invalidHandle)
        return false;

    const auto loopback = ipv4 (INADDR_LOOPBACK, 0);
    sockaddr_in self {};
    int length = sizeof (self);

    if (! bind (handle, loopback) || getsockname (toSocket (handle), reinterpret_cast<sockaddr*> (&self), &length) != 0
        || ::connect (toSocket (handle), reinterpret_cast<const sockaddr*> (&self), length) != 0
        || ! setBlocking (handle, false))
    {
        close (handle);
        return false;
    }

    watched = notified = handle;
    return true;
}

void SystemSocket::notifyWake (Handle notified)
{
    if (notified == invalidHandle)
        return;

    const char one = 1;
    ::send (toSocket (notified), &one, 1, 0);
}

void SystemSocket::clearWake (Handle watched)
{
    if (watched == invalidHandle)
        return;

    char drain[64];

    while (::recv (toSocket (watched), drain, sizeof (drain), 0) > 0)
    {
    }
}

void SystemSocket::closeWake (Handle watched, Handle)
{
    close (watched);
}
