#include "SystemSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#else
#include <ifaddrs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

// Address holds a plain byte array so that its header needs no system headers. The copies into it
// below rely on this size check.
static_assert (sizeof (sockaddr_storage) <= sizeof (SystemSocket::Address::bytes), "a socket address must fit");

namespace
{
// Handles made here start as int descriptors, so narrowing one back loses nothing, and
// invalidHandle stays -1.
int toFd (SystemSocket::Handle handle) noexcept { return (int) handle; }

const sockaddr* asSockaddr (const SystemSocket::Address& address) noexcept
{
    return reinterpret_cast<const sockaddr*> (address.bytes.data());
}

bool setIntOption (int handle, int level, int option, int value)
{
    return setsockopt (handle, level, option, &value, sizeof (value)) == 0;
}

// Writing to a connection the peer has closed raises SIGPIPE, which by default ends the process.
// With the flag the call fails with an error instead, and send() returns -1.
int sendFlags() noexcept
{
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0; // SO_NOSIGPIPE is set on the socket instead
#endif
}

#ifdef POLLRDHUP
// Reported when the peer has shut down its sending side. Where the system lacks it the value is 0,
// which adds nothing to a mask and matches nothing in a result.
constexpr short peerClosed = POLLRDHUP;
#else
constexpr short peerClosed = 0;
#endif
} // namespace

// The port must lie in 0 to 65535, as only its low 16 bits are kept. Address and port are stored
// in network byte order: 0x7f000001 becomes the bytes 127, 0, 0, 1.
SystemSocket::Address SystemSocket::ipv4 (juce::uint32 hostOrderAddress, int port)
{
    sockaddr_in ip {};
    ip.sin_family = AF_INET;
    ip.sin_addr.s_addr = htonl (hostOrderAddress);
    ip.sin_port = htons ((uint16_t) port);

    Address address;
    std::memcpy (address.bytes.data(), &ip, sizeof (ip));
    address.length = (int) sizeof (ip);
    return address;
}

std::vector<SystemSocket::Address> SystemSocket::resolve (const juce::String& host, int port, Type type, bool numericOnly)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the system may list the same address once for each type it supports.
    hints.ai_socktype = type == Type::stream ? SOCK_STREAM : SOCK_DGRAM;
    // The port is always passed as digits, so no service name is looked up. AI_NUMERICHOST makes a
    // host name fail here rather than wait for a name service.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);

    addrinfo* found = nullptr;
    std::vector<Address> addresses;

    if (getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &found) != 0)
        return addresses;

    for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof (Address::bytes))
            continue;

        Address address;
        // The entry belongs to the list that freeaddrinfo() releases below, so its bytes are
        // copied out first.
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

    // NI_NUMERICHOST prevents a reverse look-up of the name. The null service buffer leaves the
    // port out of the text.
    if (getnameinfo (asSockaddr (address), (socklen_t) address.length, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) != 0)
        return {};

    return juce::String (text);
}

juce::uint32 SystemSocket::parseIpv4 (const juce::String& text)
{
    return ntohl (inet_addr (text.toRawUTF8()));
}

SystemSocket::Handle SystemSocket::openFor (const Address& address, Type type)
{
    // The family is read from the address bytes, so the address must have been filled in, by
    // ipv4() or resolve() for example.
    const int handle = ::socket (asSockaddr (address)->sa_family, type == Type::stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    return handle < 0 ? invalidHandle : handle;
}

SystemSocket::Handle SystemSocket::openIpv4 (Type type)
{
    const int handle = ::socket (AF_INET, type == Type::stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    return handle < 0 ? invalidHandle : handle;
}

void SystemSocket::close (Handle handle)
{
    // A negative handle is ignored, so invalidHandle may be passed. After a close the caller must
    // forget the handle: the system may give the same number to the next thing opened.
    if (handle >= 0)
        ::close (toFd (handle));
}

bool SystemSocket::setOption (Handle handle, Option option, int value)
{
    const int fd = toFd (handle);

    switch (option)
    {
        case Option::receiveBufferSize:
            return setIntOption (fd, SOL_SOCKET, SO_RCVBUF, value);
        case Option::sendBufferSize:
            return setIntOption (fd, SOL_SOCKET, SO_SNDBUF, value);
        case Option::noSigPipe:
#ifdef SO_NOSIGPIPE
            return setIntOption (fd, SOL_SOCKET, SO_NOSIGPIPE, value);
#else
            return true; // every send carries MSG_NOSIGNAL instead
#endif
        case Option::reuseAddress:
            return setIntOption (fd, SOL_SOCKET, SO_REUSEADDR, value);
        case Option::broadcast:
            return setIntOption (fd, SOL_SOCKET, SO_BROADCAST, value);
        // This is a TCP option, so it is refused on a datagram socket and the result is false.
        case Option::noDelay:
            return setIntOption (fd, IPPROTO_TCP, TCP_NODELAY, value);
    }

    // Reached only with a value outside the enumeration.
    return false;
}

bool SystemSocket::setBlocking (Handle handle, bool shouldBlock)
{
    const int flags = fcntl (toFd (handle), F_GETFL, 0);

    if (flags < 0)
        return false;

    // The other status flags are read first and written back, as F_SETFL replaces the whole set.
    const int newFlags = shouldBlock ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl (toFd (handle), F_SETFL, newFlags) == 0;
}

bool SystemSocket::bind (Handle handle, const Address& address)
{
    return ::bind (toFd (handle), asSockaddr (address), (socklen_t) address.length) == 0;
}

int SystemSocket::getBoundIpv4Port (Handle handle)
{
    sockaddr_in bound {};
    socklen_t length = sizeof (bound);

    // A socket of another family gives -1 through the family check. An IPv4 socket not yet bound
    // passes it and gives port 0.
    if (handle < 0 || getsockname (toFd (handle), reinterpret_cast<sockaddr*> (&bound), &length) != 0 || bound.sin_family != AF_INET)
        return -1;

    return ntohs (bound.sin_port);
}

SystemSocket::ConnectStart SystemSocket::startConnect (Handle handle, const Address& address)
{
    int result;

    do
    {
        result = ::connect (toFd (handle), asSockaddr (address), (socklen_t) address.length);
    } while (result < 0 && errno == EINTR);

    if (result == 0)
        return ConnectStart::connected;

    // inProgress means the outcome is still open. It shows later as the socket turning writable,
    // with any failure left as its pending error for waitUntilReady() to collect.
    return errno == EINPROGRESS ? ConnectStart::inProgress : ConnectStart::failed;
}

int SystemSocket::waitUntilReady (Handle handle, bool forReading, int timeoutMs)
{
    // select() cannot watch a handle beyond its fixed set size.
    if (handle < 0 || handle >= FD_SETSIZE)
        return -1;

    const int fd = toFd (handle);
    fd_set handles;
    timeval timeout {};
    timeval* timeoutPointer = nullptr;

    if (timeoutMs >= 0)
    {
        // Split into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us. Zero gives a
        // poll that returns at once, and a negative time-out leaves the pointer null, which means
        // no limit.
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_usec = (timeoutMs % 1000) * 1000;
        timeoutPointer = &timeout;
    }

    int result;

    // Linux leaves the time still to go in the timeval, so a retry keeps the deadline.
    do
    {
        // select() overwrites the set it is given, so it is filled afresh for each try.
        FD_ZERO (&handles);
        FD_SET (fd, &handles);

        result = forReading ? select (fd + 1, &handles, nullptr, nullptr, timeoutPointer)
                            : select (fd + 1, nullptr, &handles, nullptr, timeoutPointer);
    } while (result < 0 && errno == EINTR);

    if (result < 0)
        return -1;

    int pendingError = 0;
    socklen_t length = sizeof (pendingError);

    // A connection attempt that failed also makes the socket writable, so readiness alone does not
    // prove success. Reading SO_ERROR clears it, so a later call will not report the same error
    // again.
    if (getsockopt (fd, SOL_SOCKET, SO_ERROR, &pendingError, &length) != 0 || pendingError != 0)
        return -1;

    // On a time-out select() has emptied the set, which gives 0.
    return FD_ISSET (fd, &handles) ? 1 : 0;
}

int SystemSocket::receive (Handle handle, void* buffer, int maxBytes, bool dontWait, bool peek)
{
    // MSG_DONTWAIT affects this call alone and leaves the socket's blocking mode as it is, so
    // other calls on the handle still wait.
    const int flags = (dontWait ? MSG_DONTWAIT : 0) | (peek ? MSG_PEEK : 0);
    ssize_t count;

    do
    {
        count = ::recv (toFd (handle), buffer, (size_t) maxBytes, flags);
    } while (count < 0 && errno == EINTR);

    // On a socket set to non-blocking but called without dontWait, an empty queue gives -1, not
    // wouldBlock.
    if (count < 0)
        return dontWait && (errno == EAGAIN || errno == EWOULDBLOCK) ? wouldBlock : -1;

    return (int) count;
}

int SystemSocket::send (Handle handle, const void* data, int numBytes, bool dontWait)
{
    const int flags = sendFlags() | (dontWait ? MSG_DONTWAIT : 0);
    ssize_t written;

    do
    {
        written = ::send (toFd (handle), data, (size_t) numBytes, flags);
    } while (written < 0 && errno == EINTR);

    // A full send buffer is told apart from a real error only with dontWait. A count below
    // numBytes is a success, and the caller sends the rest.
    if (written < 0)
        return dontWait && (errno == EAGAIN || errno == EWOULDBLOCK) ? wouldBlock : -1;

    return (int) written;
}

int SystemSocket::sendTo (Handle handle, const void* data, int numBytes, const Address& address)
{
    const auto sent = ::sendto (toFd (handle), data, (size_t) numBytes, sendFlags(), asSockaddr (address), (socklen_t) address.length);
    return sent < 0 ? -1 : (int) sent;
}

int SystemSocket::receiveFrom (Handle handle, void* buffer, int maxBytes, juce::uint32& senderAddress)
{
    sockaddr_storage sender {};
    socklen_t length = sizeof (sender);
    ssize_t count;

    do
    {
        length = sizeof (sender);
        count = ::recvfrom (toFd (handle), buffer, (size_t) maxBytes, 0, reinterpret_cast<sockaddr*> (&sender), &length);
    } while (count < 0 && errno == EINTR);

    senderAddress = sender.ss_family == AF_INET ? ntohl (reinterpret_cast<const sockaddr_in*> (&sender)->sin_addr.s_addr) : 0;
    return count < 0 ? -1 : (int) count;
}

bool SystemSocket::waitForConnects (const std::vector<Handle>& connecting, Handle readable, int timeoutMs, std::vector<bool>& finished, bool& readableReady)
{
    std::vector<pollfd> handles;
    handles.reserve (connecting.size() + 1);

    for (const auto handle : connecting)
        handles.push_back ({ toFd (handle), POLLOUT, 0 });

    handles.push_back ({ readable >= 0 ? toFd (readable) : -1, POLLIN, 0 });
    int result;

    do
    {
        result = ::poll (handles.data(), (nfds_t) handles.size(), timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);

    finished.assign (connecting.size(), false);
    readableReady = false;

    if (result < 0)
        return false;

    // A refused or failed connection shows as an error or a hang-up.
    for (size_t i = 0; i < connecting.size(); ++i)
        finished[i] = (handles[i].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;

    readableReady = (handles.back().revents & (POLLIN | POLLERR)) != 0;
    return true;
}

SystemSocket::Activity SystemSocket::waitForActivity (Handle socket, bool forReading, bool forWriting, Handle wake, int timeoutMs)
{
    Activity activity;

    // Unwatched, the socket is left out: poll() would report a hang-up whatever was asked.
    const bool watchSocket = socket >= 0 && (forReading || forWriting);
    // poll() skips an entry with a negative descriptor and sets its revents to 0, so both entries
    // can be passed whatever is watched. With neither watched the call just sleeps for the
    // time-out.
    pollfd handles[2] = { { watchSocket ? toFd (socket) : -1, (short) ((forReading ? POLLIN | peerClosed : 0) | (forWriting ? POLLOUT : 0)), 0 },
        { wake >= 0 ? toFd (wake) : -1, POLLIN, 0 } };
    int result;

    // A signal may cut the wait short; the caller works out the time left and waits again.
    do
    {
        result = ::poll (handles, 2, timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);

    if (result < 0)
    {
        activity.failed = true;
        return activity;
    }

    // POLLERR and POLLHUP come whatever was asked for: a read reports them.
    const auto seen = handles[0].revents;
    // When only writing was asked, a hang-up or error still sets readable, so a caller waiting to
    // write must be ready for that answer and read to learn the cause.
    activity.readable = (seen & (POLLIN | peerClosed | POLLERR | POLLHUP)) != 0 && (forReading || (seen & (POLLERR | POLLHUP)) != 0);
    activity.writable = (seen & POLLOUT) != 0;
    activity.woken = (handles[1].revents & POLLIN) != 0;
    return activity;
}

#if defined(__linux__)
namespace
{
// Asks for the interface records, growing the buffer until the answer
// leaves room to spare (the system silently drops records that do not fit).
bool readInterfaceRecords (int handle, std::vector<char>& buffer, int& filledBytes)
{
    constexpr size_t spareWanted = 88;
    constexpr size_t largestBuffer = 1 << 20;

    // A full answer may be a cut one, so it counts only with spareWanted bytes left over. If the
    // records take 80 bytes, size 88 leaves 8 and is refused, while 176 leaves 96 and is accepted.
    // The last size tried is 720896, the next doubling being above largestBuffer.
    for (size_t size = 88; size <= largestBuffer; size *= 2)
    {
        buffer.assign (size, 0);

        ifconf request {};
        request.ifc_len = (int) size;
        request.ifc_buf = buffer.data();

        if (ioctl (handle, SIOCGIFCONF, &request) < 0)
        {
            // EINVAL is taken as an objection to this size, so a larger one is tried. Other errors
            // end the search.
            if (errno != EINVAL)
                return false;

            continue;
        }

        if (request.ifc_len >= 0 && size - (size_t) request.ifc_len >= spareWanted)
        {
            filledBytes = request.ifc_len;
            return true;
        }
    }

    return false;
}
} // namespace

std::vector<juce::uint32> SystemSocket::listIpv4Addresses()
{
    std::vector<juce::uint32> addresses;
    // The interface request needs a socket to be asked through; this one is never bound or
    // connected.
    const int handle = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (handle < 0)
        return addresses;

    std::vector<char> buffer;
    int filledBytes = 0;

    if (readInterfaceRecords (handle, buffer, filledBytes))
    {
        // Linux lays the records out as fixed-size ifreq structures.
        for (size_t offset = 0; offset + sizeof (ifreq) <= (size_t) filledBytes; offset += sizeof (ifreq))
        {
            ifreq record;
            // Copied out because a byte buffer promises no alignment for the structure at this
            // offset.
            std::memcpy (&record, buffer.data() + offset, sizeof (record));

            if (record.ifr_addr.sa_family != AF_INET)
                continue;

            sockaddr_in address;
            std::memcpy (&address, &record.ifr_addr, sizeof (address));
            addresses.push_back (ntohl (address.sin_addr.s_addr));
        }
    }

    ::close (handle);
    return addresses;
}

bool SystemSocket::openWake (Handle& watched, Handle& notified)
{
    // An eventfd: one handle, and a write never fails for a full buffer.
    const int handle = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Both names refer to the same descriptor, which is why closeWake() below closes just one of
    // them.
    watched = notified = handle < 0 ? invalidHandle : handle;
    return handle >= 0;
}

void SystemSocket::notifyWake (Handle notified)
{
    if (notified < 0)
        return;

    // An eventfd takes 8-byte values and adds them to its counter, so several notifications before
    // a clear merge into one.
    const std::uint64_t one = 1;
    ssize_t written;

    do
    {
        written = ::write (toFd (notified), &one, sizeof (one));
    } while (written < 0 && errno == EINTR);
}

void SystemSocket::clearWake (Handle watched)
{
    if (watched < 0)
        return;

    std::uint64_t count = 0;
    ssize_t got;

    do
    {
        // One read takes the whole counter and resets it to 0: after three notifications it yields
        // 3. With none pending it fails at once, since the handle is non-blocking.
        got = ::read (toFd (watched), &count, sizeof (count));
    } while (got < 0 && errno == EINTR);
}

void SystemSocket::closeWake (Handle watched, Handle)
{
    close (watched);
}
#else
std::vector<juce::uint32> SystemSocket::listIpv4Addresses()
{
    std::vector<juce::uint32> addresses;
    ifaddrs* interfaces = nullptr;

    if (getifaddrs (&interfaces) != 0)
        return addresses;

    for (auto* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface may have no address at all, and one with several appears once for each, so
        // null and other families are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        sockaddr_in address;
        std::memcpy (&address, entry->ifa_addr, sizeof (address));
        addresses.push_back (ntohl (address.sin_addr.s_addr));
    }

    freeifaddrs (interfaces);
    return addresses;
}

bool SystemSocket::openWake (Handle& watched, Handle& notified)
{
    // A non-blocking pipe: a full pipe already wakes the reader.
    int ends[2] = { -1, -1 };

    if (::pipe (ends) != 0)
    {
        watched = notified = invalidHandle;
        return false;
    }

    for (const int end : ends)
    {
        // Non-blocking on both ends: a notifier must not hang on a full pipe, nor a clearing
        // reader on an empty one. FD_CLOEXEC keeps the ends out of programs started by exec.
        fcntl (end, F_SETFL, fcntl (end, F_GETFL, 0) | O_NONBLOCK);
        fcntl (end, F_SETFD, FD_CLOEXEC);
    }

    watched = ends[0];
    notified = ends[1];
    return true;
}

void SystemSocket::notifyWake (Handle notified)
{
    if (notified < 0)
        return;

    const char one = 1;
    ssize_t written;

    do
    {
        written = ::write (toFd (notified), &one, 1);
    } while (written < 0 && errno == EINTR);
}

void SystemSocket::clearWake (Handle watched)
{
    if (watched < 0)
        return;

    // Each notification is a byte of its own here, so one read may not take them all: 100 waiting
    // bytes come out as 64, then 36.
    char drain[64];

    while (::read (toFd (watched), drain, sizeof (drain)) > 0 || errno == EINTR)
    {
    }
}

void SystemSocket::closeWake (Handle watched, Handle notified)
{
    // The pipe's ends are separate descriptors, so both need closing.
    close (watched);
    close (notified);
}
#endif
