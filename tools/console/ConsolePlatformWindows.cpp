#include "ConsolePlatform.h"

// Winsock 2 first: windows.h would otherwise bring the old winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <mswsock.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

static_assert (INVALID_SOCKET == (SOCKET) ConsolePlatform::noHandle, "a socket must fit a Handle, with INVALID_SOCKET as noHandle");

namespace
{
// What stops the console: Ctrl+C or Ctrl+Break, or the console window being
// closed (or the user logging off, or the machine shutting down).
constexpr char interruptRequest = 'I';
constexpr char terminateRequest = 'T';

std::string errorText (unsigned long code)
{
    char* text = nullptr;
    const auto length = FormatMessageA (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr,
        code,
        0,
        reinterpret_cast<char*> (&text),
        0,
        nullptr);
    std::string message (text != nullptr ? text : "", length);
    LocalFree (text);

    // The system's sentences end in a full stop and a line break; ours go on after them.
    while (! message.empty() && std::strchr (" .\r\n", message.back()) != nullptr)
        message.pop_back();

    // The number too: some systems (Wine among them) know no sentence for a socket error.
    return message.empty() ? "error " + std::to_string (code) : message + " (" + std::to_string (code) + ")";
}

std::string lastSocketError()
{
    return errorText ((unsigned long) WSAGetLastError());
}

// Winsock starts once, at the first call that needs it, and stays up until
// the process ends; a failure to start is kept as the reason for every call.
bool startWinsock (std::string& error)
{
    static const std::string problem = []
    {
        WSADATA data {};
        const int result = WSAStartup (MAKEWORD (2, 2), &data);
        return result == 0 ? std::string() : "cannot start Winsock: " + errorText ((unsigned long) result);
    }();

    if (problem.empty())
        return true;

    error = problem;
    return false;
}

SOCKET toSocket (ConsolePlatform::Handle handle)
{
    return (SOCKET) handle;
}

ConsolePlatform::Handle toHandle (SOCKET socket)
{
    return (ConsolePlatform::Handle) socket;
}

bool setNonBlocking (SOCKET socket)
{
    u_long on = 1;
    return ioctlsocket (socket, FIONBIO, &on) == 0;
}

void keepFromChildren (SOCKET socket)
{
    SetHandleInformation (reinterpret_cast<HANDLE> (socket), HANDLE_FLAG_INHERIT, 0);
}

void setNoDelay (SOCKET socket)
{
    const BOOL on = TRUE;
    setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*> (&on), sizeof (on));
}

ConsolePlatform::Transfer transferred (int result)
{
    using Status = ConsolePlatform::Transfer::Status;

    if (result > 0)
        return { Status::done, (size_t) result, {} };

    if (result == 0)
        return { Status::ended, 0, {} };

    const auto code = WSAGetLastError();

    if (code == WSAEWOULDBLOCK || code == WSAEINTR)
        return { Status::tryLater, 0, {} };

    return { Status::failed, 0, errorText ((unsigned long) code) };
}

sockaddr_in toSockaddr (const Endpoint& endpoint)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl (endpoint.address);
    result.sin_port = htons (endpoint.port);
    return result;
}

Endpoint fromSockaddr (const sockaddr_in& socketAddress)
{
    return { ntohl (socketAddress.sin_addr.s_addr), ntohs (socketAddress.sin_port) };
}

bool sameAddress (const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

void closeAll (std::initializer_list<SOCKET> sockets)
{
    for (auto s : sockets)
        if (s != INVALID_SOCKET)
            closesocket (s);
}

// WSAPoll waits for sockets only: what the loop must also wait for (the stop
// request, standard input) arrives through a connected pair on loopback. The
// reader is non-blocking, for the loop; the writer blocks.
bool makeLoopbackPair (SOCKET& reader, SOCKET& writer, std::string& error)
{
    if (! startWinsock (error))
        return false;

    reader = writer = INVALID_SOCKET;
    SOCKET listener = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    auto address = toSockaddr ({ INADDR_LOOPBACK, 0 });
    sockaddr_in writerAddress {}, readerPeer {};
    int length = sizeof (address), writerLength = sizeof (writerAddress), peerLength = sizeof (readerPeer);

    const bool connected = listener != INVALID_SOCKET
                           && ::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                           && ::listen (listener, 1) == 0
                           && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0
                           && (writer = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET
                           && ::connect (writer, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                           && (reader = ::accept (listener, reinterpret_cast<sockaddr*> (&readerPeer), &peerLength)) != INVALID_SOCKET
                           && ::getsockname (writer, reinterpret_cast<sockaddr*> (&writerAddress), &writerLength) == 0
                           && setNonBlocking (reader);

    const bool ours = connected && sameAddress (readerPeer, writerAddress); // not another program's, got in first

    if (! ours)
        error = connected ? std::string ("a loopback connection came from another program") : lastSocketError();

    closeAll ({ listener });

    if (! ours)
    {
        closeAll ({ reader, writer });
        reader = writer = INVALID_SOCKET;
        return false;
    }

    keepFromChildren (reader);
    keepFromChildren (writer);
    setNoDelay (writer);
    return true;
}

//==============================================================================
SOCKET stopWriter = INVALID_SOCKET;

// Runs on a thread of the system's: only wakes the event loop.
BOOL WINAPI onConsoleControl (DWORD type)
{
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    const char request = interrupt ? interruptRequest : terminateRequest;
    ::send (stopWriter, &request, 1, 0);

    // After a close, a log-off or a shut-down the system ends the process as
    // soon as this returns: wait for the loop to finish instead (its end ends
    // this thread too; the system waits only a few seconds).
    if (! interrupt)
        Sleep (INFINITE);

    return TRUE;
}

//==============================================================================
// Standard input may be a console, a pipe or a file, none of which WSAPoll
// takes: a thread reads it and passes the bytes on through a loopback pair.
struct InputFeed
{
    HANDLE input = nullptr;
    SOCKET writer = INVALID_SOCKET;
    std::mutex lock;
    std::string error; // why the reading stopped, if it failed
};

// Shared with the feeding thread, which keeps the feed alive while it runs.
std::shared_ptr<InputFeed> inputFeed;

bool sendAll (SOCKET socket, const char* data, DWORD size)
{
    while (size > 0)
    {
        const int sent = ::send (socket, data, (int) size, 0);

        if (sent <= 0)
            return false;

        data += sent;
        size -= (DWORD) sent;
    }

    return true;
}

DWORD WINAPI feedStandardInput (void* context)
{
    const std::unique_ptr<std::shared_ptr<InputFeed>> owner (static_cast<std::shared_ptr<InputFeed>*> (context));
    auto& feed = **owner;
    char buffer[4096];

    // Without a standard input at all, the input simply ends, as /dev/null would.
    while (feed.input != nullptr && feed.input != INVALID_HANDLE_VALUE)
    {
        DWORD got = 0;

        if (! ReadFile (feed.input, buffer, sizeof (buffer), &got, nullptr))
        {
            const auto code = GetLastError();

            // Ctrl+C cuts a console read short; the stop request takes it from there.
            if (code == ERROR_OPERATION_ABORTED)
                continue;

            // A pipe whose writer has gone has ended, not failed.
            if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF)
            {
                const std::lock_guard<std::mutex> guard (feed.lock);
                feed.error = errorText (code);
            }

            break;
        }

        if (got == 0 || ! sendAll (feed.writer, buffer, got))
            break;
    }

    shutdown (feed.writer, SD_SEND);
    closesocket (feed.writer);
    return 0;
}

//==============================================================================
// WSARecvMsg, the one call that tells a datagram's destination, is reached
// through its socket; the console has one datagram socket.
LPFN_WSARECVMSG receiveMessage = nullptr;

LPFN_WSARECVMSG findReceiveMessage (SOCKET socket)
{
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD size = 0;

    if (WSAIoctl (socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof (id), &function, sizeof (function), &size, nullptr, nullptr) != 0)
        return nullptr;

    return function;
}
} // namespace

//==============================================================================
void ConsolePlatform::prepareProcess()
{
    // Nothing to ready: standard input is read by a thread of its own, and
    // reading a console never stops the process.
}

ConsolePlatform::Handle ConsolePlatform::catchStopRequests (std::string& error)
{
    SOCKET reader = INVALID_SOCKET;

    if (! makeLoopbackPair (reader, stopWriter, error))
        return noHandle;

    if (! SetConsoleCtrlHandler (onConsoleControl, TRUE))
    {
        error = errorText (GetLastError());
        closeAll ({ reader, std::exchange (stopWriter, INVALID_SOCKET) });
        return noHandle;
    }

    return toHandle (reader);
}

std::string ConsolePlatform::takeStopRequest (Handle stop)
{
    char request = 0;

    if (::recv (toSocket (stop), &request, 1, 0) != 1)
        return "none";

    // Named as on POSIX, where the same requests arrive as signals.
    return request == interruptRequest ? "SIGINT" : request == terminateRequest ? "SIGTERM"
                                                                                : "none";
}

int ConsolePlatform::getProcessId()
{
    return (int) GetCurrentProcessId();
}

//==============================================================================
ConsolePlatform::Handle ConsolePlatform::openStandardInput (std::string& error)
{
    auto feed = std::make_shared<InputFeed>();
    SOCKET reader = INVALID_SOCKET;

    if (! makeLoopbackPair (reader, feed->writer, error))
        return noHandle;

    feed->input = GetStdHandle (STD_INPUT_HANDLE);
    auto context = std::make_unique<std::shared_ptr<InputFeed>> (feed);
    const auto thread = CreateThread (nullptr, 0, feedStandardInput, context.get(), 0, nullptr);

    if (thread == nullptr)
    {
        error = errorText (GetLastError());
        closeAll ({ reader, feed->writer });
        return noHandle;
    }

    context.release(); // the thread's now
    CloseHandle (thread);
    inputFeed = feed;
    return toHandle (reader);
}

bool ConsolePlatform::isStandardInputTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (STD_INPUT_HANDLE), &mode) != 0;
}

bool ConsolePlatform::isStandardInputInBackground()
{
    // A console has no background process groups whose reads stop them.
    return false;
}

ConsolePlatform::Transfer ConsolePlatform::readStandardInput (Handle input, char* buffer, size_t size)
{
    auto result = transferred (::recv (toSocket (input), buffer, (int) size, 0));

    if (result.status == Transfer::Status::ended && inputFeed != nullptr)
    {
        const std::lock_guard<std::mutex> guard (inputFeed->lock);

        if (! inputFeed->error.empty())
            return { Transfer::Status::failed, 0, inputFeed->error };
    }

    return result;
}

//==============================================================================
ConsolePlatform::Handle ConsolePlatform::openSocket (Protocol protocol, std::string& error)
{
    if (! startWinsock (error))
        return noHandle;

    const bool tcp = protocol == Protocol::tcp;
    const SOCKET socket = ::socket (AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);

    if (socket == INVALID_SOCKET)
    {
        error = lastSocketError();
        return noHandle;
    }

    if (! setNonBlocking (socket))
    {
        error = lastSocketError();
        closesocket (socket);
        return noHandle;
    }

    keepFromChildren (socket);

    // Datagram sockets share the discovery port, as on Linux. A TCP port is
    // left as it is: Windows rebinds it past closed connections by default,
    // which is what SO_REUSEADDR does on Linux, whereas here it would let a
    // second console take the port over from the first.
    if (! tcp)
    {
        const BOOL on = TRUE;
        setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*> (&on), sizeof (on));
    }

    return toHandle (socket);
}

ConsolePlatform::Binding ConsolePlatform::bindToEveryInterface (Handle socket, int port, int& boundPort, std::string& error)
{
    const auto address = toSockaddr ({ Endpoint::anyAddress, (uint16_t) port });

    if (::bind (toSocket (socket), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        const bool inUse = WSAGetLastError() == WSAEADDRINUSE;
        error = lastSocketError();
        return inUse ? Binding::portInUse : Binding::failed;
    }

    sockaddr_in bound {};
    int length = sizeof (bound);
    getsockname (toSocket (socket), reinterpret_cast<sockaddr*> (&bound), &length);
    boundPort = ntohs (bound.sin_port);
    return Binding::bound;
}

bool ConsolePlatform::listen (Handle socket, std::string& error)
{
    if (::listen (toSocket (socket), 16) == 0)
        return true;

    error = lastSocketError();
    return false;
}

ConsolePlatform::Handle ConsolePlatform::accept (Handle listener, Endpoint& peer)
{
    sockaddr_in from {};
    int length = sizeof (from);
    const SOCKET socket = ::accept (toSocket (listener), reinterpret_cast<sockaddr*> (&from), &length);

    if (socket == INVALID_SOCKET)
        return noHandle;

    // Accepted sockets take the listener's non-blocking mode; said again, to rely on nothing.
    setNonBlocking (socket);
    keepFromChildren (socket);

    // Replies are tiny and must leave at once, byte by byte when paced.
    setNoDelay (socket);

    peer = fromSockaddr (from);
    return toHandle (socket);
}

ConsolePlatform::Transfer ConsolePlatform::receive (Handle socket, uint8_t* buffer, size_t size)
{
    return transferred (::recv (toSocket (socket), reinterpret_cast<char*> (buffer), (int) size, 0));
}

ConsolePlatform::Transfer ConsolePlatform::send (Handle socket, const uint8_t* data, size_t size)
{
    const int sent = ::send (toSocket (socket), reinterpret_cast<const char*> (data), (int) size, 0);

    // Nothing sent is no end of the connection.
    if (sent == 0)
        return { Transfer::Status::done, 0, {} };

    return transferred (sent);
}

void ConsolePlatform::close (Handle socket)
{
    if (socket != noHandle)
        closesocket (toSocket (socket));
}

//==============================================================================
bool ConsolePlatform::enableBroadcastAndDestinations (Handle socket, std::string& error)
{
    const auto s = toSocket (socket);
    const BOOL on = TRUE;
    setsockopt (s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*> (&on), sizeof (on));

    // Otherwise a port-unreachable report from a poll's source that has gone fails the next read.
    BOOL off = FALSE;
    DWORD unused = 0;
    WSAIoctl (s, SIO_UDP_CONNRESET, &off, sizeof (off), nullptr, 0, &unused, nullptr, nullptr);

    const DWORD enable = 1;

    if (setsockopt (s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*> (&enable), sizeof (enable)) != 0
        || (receiveMessage = findReceiveMessage (s)) == nullptr)
    {
        error = lastSocketError();
        return false;
    }

    return true;
}

ConsolePlatform::Transfer ConsolePlatform::receiveDatagram (Handle socket, uint8_t* buffer, size_t size, Arrival& arrival)
{
    if (receiveMessage == nullptr)
        return { Transfer::Status::failed, 0, "WSARecvMsg is not available" };

    alignas (WSACMSGHDR) char control[256] = {};
    sockaddr_in from {};
    WSABUF data { (ULONG) size, reinterpret_cast<char*> (buffer) };
    WSAMSG message {};
    message.name = reinterpret_cast<sockaddr*> (&from);
    message.namelen = sizeof (from);
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = { sizeof (control), control };
    DWORD received = 0;

    if (receiveMessage (toSocket (socket), &message, &received, nullptr, nullptr) != 0)
    {
        // Cut to fit: the caller's buffer holds any datagram, so only a smaller one gets here.
        if (WSAGetLastError() != WSAEMSGSIZE)
            return transferred (SOCKET_ERROR);

        received = (DWORD) size;
    }

    arrival = { fromSockaddr (from), 0, 0 };

    for (auto* c = WSA_CMSG_FIRSTHDR (&message); c != nullptr; c = WSA_CMSG_NXTHDR (&message, c))
    {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            IN_PKTINFO info {};
            std::memcpy (&info, WSA_CMSG_DATA (c), sizeof (info));
            arrival.destination = ntohl (info.ipi_addr.s_addr);
            arrival.interfaceIndex = (int) info.ipi_ifindex;
        }
    }

    // An empty datagram is a datagram, not the end of anything.
    return { Transfer::Status::done, (size_t) received, {} };
}

bool ConsolePlatform::sendDatagram (Handle socket, const std::vector<uint8_t>& bytes, const Endpoint& to, uint32_t source, std::string& error)
{
    const auto s = toSocket (socket);
    auto target = toSockaddr (to);

    if (source != Endpoint::anyAddress)
    {
        alignas (WSACMSGHDR) char control[WSA_CMSG_SPACE (sizeof (IN_PKTINFO))] = {};
        WSABUF data { (ULONG) bytes.size(), reinterpret_cast<char*> (const_cast<uint8_t*> (bytes.data())) };
        WSAMSG message {};
        message.name = reinterpret_cast<sockaddr*> (&target);
        message.namelen = sizeof (target);
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control = { sizeof (control), control };

        auto* c = WSA_CMSG_FIRSTHDR (&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = WSA_CMSG_LEN (sizeof (IN_PKTINFO));
        IN_PKTINFO info {};
        info.ipi_addr.s_addr = htonl (source);
        std::memcpy (WSA_CMSG_DATA (c), &info, sizeof (info));

        DWORD sent = 0;

        if (WSASendMsg (s, &message, 0, &sent, nullptr, nullptr) == 0 && sent == bytes.size())
            return true;
    }

    const int sent = ::sendto (s, reinterpret_cast<const char*> (bytes.data()), (int) bytes.size(), 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target));

    if (sent == (int) bytes.size())
        return true;

    error = lastSocketError();
    return false;
}

std::vector<uint32_t> ConsolePlatform::getInterfaceAddresses (int interfaceIndex)
{
    std::vector<uint32_t> addresses;

    if (interfaceIndex <= 0)
        return addresses;

    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16 * 1024;
    std::vector<uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;

    // The list may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt)
    {
        buffer.resize (size);
        result = GetAdaptersAddresses (AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data()), &size);
    }

    if (result != NO_ERROR)
        return addresses;

    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*> (buffer.data()); adapter != nullptr; adapter = adapter->Next)
    {
        if (adapter->IfIndex != (DWORD) interfaceIndex)
            continue;

        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
        {
            const auto* socketAddress = unicast->Address.lpSockaddr;

            if (socketAddress == nullptr || socketAddress->sa_family != AF_INET)
                continue;

            const auto address = ntohl (reinterpret_cast<const sockaddr_in*> (socketAddress)->sin_addr.s_addr);

            if (std::find (addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back (address);
        }
    }

    return addresses;
}

bool ConsolePlatform::parseAddress (const std::string& text, uint32_t& address)
{
    std::string unused;
    in_addr parsed {};

    if (! startWinsock (unused) || inet_pton (AF_INET, text.c_str(), &parsed) != 1)
        return false;

    address = ntohl (parsed.s_addr);
    return true;
}

//==============================================================================
bool ConsolePlatform::wait (std::vector<Watch>& watches, int timeoutMs, std::string& error)
{
    std::vector<WSAPOLLFD> fds;
    std::vector<size_t> watched;

    for (size_t i = 0; i < watches.size(); ++i)
    {
        watches[i].woke = watches[i].readable = false;

        if (watches[i].handle == noHandle)
            continue;

        fds.push_back ({ toSocket (watches[i].handle), (SHORT) (POLLRDNORM | (watches[i].forWriting ? POLLWRNORM : 0)), 0 });
        watched.push_back (i);
    }

    if (WSAPoll (fds.data(), (ULONG) fds.size(), timeoutMs) == SOCKET_ERROR)
    {
        error = lastSocketError();
        return false;
    }

    for (size_t j = 0; j < fds.size(); ++j)
    {
        auto& w = watches[watched[j]];
        w.woke = fds[j].revents != 0;
        w.readable = (fds[j].revents & ~POLLWRNORM) != 0;
    }

    return true;
}
