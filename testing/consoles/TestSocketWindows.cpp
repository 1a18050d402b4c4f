// Winsock's headers come first, in this order, before anything that may
// bring in windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "TestSocket.h"

namespace
{
/** Winsock is started once, before the first socket, and left running. */
bool startWinsock()
{
    // The static is initialised once even when several threads arrive together; later calls return
    // the stored result, so a failed start is not tried again.
    static const bool started = []
    {
        WSADATA data;
        return ::WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();

    return started;
}

sockaddr_in ipv4 (juce::uint32 address, int port)
{
    // Zeroed first so that the structure's padding bytes do not carry stray stack contents into
    // the system call.
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl (address);
    result.sin_port = htons ((u_short) port);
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

    // Reached only by a value outside the enumeration, which makes getOption() return -1 and
    // setOption() return false.
    return false;
}

SOCKET sock (TestSocket::Handle handle)
{
    return (SOCKET) handle;
}

TestSocket::Handle handleOf (SOCKET s)
{
    // SOCKET is unsigned and has its own failure value, so that value is mapped by name to the one
    // isOpen() compares with.
    return s == INVALID_SOCKET ? TestSocket::invalidHandle : (TestSocket::Handle) s;
}
} // namespace

juce::uint32 TestSocket::addressOf (const char* dottedText)
{
    startWinsock();
    return ntohl (::inet_addr (dottedText));
}

TestSocket::TestSocket (Type type)
{
    // If Winsock did not start, handle keeps the invalidHandle of its member initialiser and
    // isOpen() is false.
    if (startWinsock())
        handle = handleOf (::socket (AF_INET, type == Type::stream ? SOCK_STREAM : SOCK_DGRAM, 0));
}

TestSocket::TestSocket (Handle handleToOwn) : handle (handleToOwn) {}

TestSocket::~TestSocket()
{
    close();
}

void TestSocket::close()
{
    // Sockets need closesocket here, as they are not C runtime file descriptors. The check lets
    // the destructor run after abort() or release() without closing a handle twice.
    if (isOpen())
        ::closesocket (sock (handle));

    handle = invalidHandle;
}

TestSocket::Handle TestSocket::release()
{
    // Ownership passes to the caller, who must close the handle.
    return std::exchange (handle, invalidHandle);
}

bool TestSocket::bind (juce::uint32 address, int port)
{
    const auto local = ipv4 (address, port);
    return ::bind (sock (handle), reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
}

bool TestSocket::listen (int backlog)
{
    return ::listen (sock (handle), backlog) == 0;
}

std::unique_ptr<TestSocket> TestSocket::accept()
{
    // Waits for a connection if none is queued, so callers that need a time limit use
    // waitReadable() first.
    const auto peer = ::accept (sock (handle), nullptr, nullptr);
    return peer != INVALID_SOCKET ? std::make_unique<TestSocket> (handleOf (peer)) : nullptr;
}

bool TestSocket::connect (juce::uint32 address, int port)
{
    const auto remote = ipv4 (address, port);
    return ::connect (sock (handle), reinterpret_cast<const sockaddr*> (&remote), sizeof (remote)) == 0;
}

int TestSocket::getLocalPort() const
{
    sockaddr_in local {};
    int length = sizeof (local);
    // Winsock refuses getsockname on a socket that is not yet bound, so the port is -1 until
    // bind() or connect() has succeeded.
    return ::getsockname (sock (handle), reinterpret_cast<sockaddr*> (&local), &length) == 0 ? ntohs (local.sin_port) : -1;
}

juce::uint32 TestSocket::getLocalAddress() const
{
    sockaddr_in local {};
    int length = sizeof (local);
    return ::getsockname (sock (handle), reinterpret_cast<sockaddr*> (&local), &length) == 0 ? ntohl (local.sin_addr.s_addr) : 0;
}

bool TestSocket::waitReadable (int timeoutMs) const
{
    WSAPOLLFD entry {};
    entry.fd = sock (handle);
    // Only readable data is asked for, but WSAPoll also reports hang-ups and errors unasked, and
    // these end the wait too.
    entry.events = POLLRDNORM;
    // A timeout gives 0 and a failed call a negative number, so both come back as false.
    return ::WSAPoll (&entry, 1, timeoutMs) > 0;
}

int TestSocket::send (const void* data, int size)
{
    // Windows raises no signal for a closed connection, so no flag is needed; the failure is
    // simply a return of -1.
    return ::send (sock (handle), static_cast<const char*> (data), size, 0);
}

int TestSocket::receive (void* buffer, int size)
{
    return ::recv (sock (handle), static_cast<char*> (buffer), size, 0);
}

int TestSocket::sendTo (const void* data, int size, juce::uint32 address, int port)
{
    const auto target = ipv4 (address, port);
    return ::sendto (sock (handle), static_cast<const char*> (data), size, 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target));
}

int TestSocket::receiveFrom (void* buffer, int size, juce::uint32& address, int& port)
{
    sockaddr_in sender {};
    int length = sizeof (sender);
    // A 700-byte datagram read into 512 bytes fails here with WSAEMSGSIZE, and the result then
    // becomes 512, the count a POSIX recvfrom gives for a cut datagram.
    auto got = ::recvfrom (sock (handle), static_cast<char*> (buffer), size, 0, reinterpret_cast<sockaddr*> (&sender), &length);

    // Winsock fails a datagram longer than the buffer; the part that fits arrived all the same.
    if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE)
        got = size;

    // On any other failure sender may still be zeroed, which gives address 0 and port 0; got is
    // what tells success.
    address = ntohl (sender.sin_addr.s_addr);
    port = ntohs (sender.sin_port);
    return got;
}

bool TestSocket::shutdownWrite()
{
    return ::shutdown (sock (handle), SD_SEND) == 0;
}

void TestSocket::abort()
{
    // Lingering on with a time of 0 turns the close into a reset that drops unsent data. It has to
    // be set while the handle is still open, so it comes before close().
    const linger option { 1, 0 };
    ::setsockopt (sock (handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*> (&option), sizeof (option));
    close();
}

int TestSocket::getOption (Option option) const
{
    int level = 0, name = 0;
    // Starts at zero and is wider than some answers, so length, which the call overwrites with the
    // size it wrote, decides how much of it to read.
    DWORD value = 0;
    int length = sizeof (value);

    if (! levelAndName (option, level, name) || ::getsockopt (sock (handle), level, name, reinterpret_cast<char*> (&value), &length) != 0)
        return -1;

    // Boolean options may come back as a single byte.
    return length == 1 ? (int) (value & 0xff) : (int) value;
}

bool TestSocket::setOption (Option option, int value)
{
    int level = 0, name = 0;
    return levelAndName (option, level, name)
           && ::setsockopt (sock (handle), level, name, reinterpret_cast<const char*> (&value), sizeof (value)) == 0;
}

std::pair<std::unique_ptr<TestSocket>, std::unique_ptr<TestSocket>> TestSocket::connectedPair()
{
    // Windows has no socket pair for streams: a loopback connection, accepted at once.
    TestSocket listener (Type::stream);
    auto first = std::make_unique<TestSocket> (Type::stream);
    constexpr juce::uint32 loopback = 0x7f000001u;

    // The order matters: binding to port 0 makes the system pick a port, which getLocalPort() then
    // reads for the connect. The system completes the connection into the listener's queue, so
    // connect returns before accept() is called and one thread can make both ends.
    if (! listener.bind (loopback, 0) || ! listener.listen (1) || ! first->connect (loopback, listener.getLocalPort()))
        return {};

    auto second = listener.accept();

    if (second == nullptr)
        return {};

    // The listener closes on return, which does not affect the connection already accepted.
    return { std::move (first), std::move (second) };
}
