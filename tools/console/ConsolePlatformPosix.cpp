/*
 * Gives an event loop its sockets, standard input, stop signals and polling, with a Handle being a
 * plain file descriptor. A signal travels through a pipe: the handler writes its number at one
 * end, wait() finds the other end readable, and takeStopRequest() turns the byte into a name.
 * Sockets are opened non-blocking, then bound, then listened on or set up for datagrams, and the
 * stream and datagram reads report through a Transfer. Addresses and ports stay in host byte order
 * outside and are swapped at the system calls. Error texts come from errno, so they must be
 * fetched before another call overwrites it.
 */
#include "ConsolePlatform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Read end for the loop, then write end for the handler; at file scope because a signal handler is
// given no context of its own.
int stopPipe[2] = { -1, -1 };

// Only wakes the event loop; everything else happens on the main thread.
extern "C" void onStopSignal (int signalNumber)
{
    // The signal may land between a failed call and its check of errno, so write() must leave no
    // trace there.
    const auto saved = errno;
    const auto byte = (unsigned char) signalNumber;
    // The write end does not block. If the pipe is full the byte is dropped, but the unread ones
    // already keep the loop awake.
    [[maybe_unused]] const auto written = ::write (stopPipe[1], &byte, 1);
    errno = saved;
}

std::string lastError()
{
    return std::strerror (errno);
}

// Looks at errno, so it must run straight after the failed call. An interrupted call counts as
// "try later" too: the caller can simply come back to it.
bool isTryLater()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// A result of 5 becomes done with 5 bytes, 0 becomes ended, and -1 is split by errno into tryLater
// or failed. Callers for whom 0 is no end must handle it before coming here.
ConsolePlatform::Transfer transferred (ssize_t result)
{
    using Status = ConsolePlatform::Transfer::Status;

    if (result > 0)
        return { Status::done, (size_t) result, {} };

    if (result == 0)
        return { Status::ended, 0, {} };

    if (isTryLater())
        return { Status::tryLater, 0, {} };

    return { Status::failed, 0, lastError() };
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
} // namespace

//==============================================================================
void ConsolePlatform::prepareProcess()
{
    // Without a standard input, the first socket opened would become descriptor 0 and be read as the desk.
    if (::fcntl (STDIN_FILENO, F_GETFD) < 0 && errno == EBADF)
        ::open ("/dev/null", O_RDONLY); // takes the lowest free descriptor: 0

    // Read in the background of its terminal, the desk's input then fails instead of stopping the console.
    std::signal (SIGTTIN, SIG_IGN);
}

ConsolePlatform::Handle ConsolePlatform::catchStopRequests (std::string& error)
{
    // Zeroed flags leave SA_RESTART out, so a call cut short by a signal can return EINTR, which
    // isTryLater() and wait() both expect.
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    // The pipe comes first: once a handler is installed it may run at any moment, and needs a
    // write end by then.
    if (::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0
        || sigaction (SIGINT, &action, nullptr) != 0 || sigaction (SIGTERM, &action, nullptr) != 0)
    {
        error = lastError();
        return noHandle;
    }

    return stopPipe[0];
}

// Takes one byte a call, so two signals need two calls. With nothing waiting the non-blocking read
// fails, the number stays 0 and the answer is "none".
std::string ConsolePlatform::takeStopRequest (Handle stop)
{
    unsigned char signalNumber = 0;
    [[maybe_unused]] const auto got = ::read ((int) stop, &signalNumber, 1);

    return signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM"
                                                                       : "none";
}

int ConsolePlatform::getProcessId()
{
    return (int) ::getpid();
}

//==============================================================================
ConsolePlatform::Handle ConsolePlatform::openStandardInput (std::string&)
{
    return STDIN_FILENO;
}

bool ConsolePlatform::isStandardInputTerminal()
{
    return ::isatty (STDIN_FILENO);
}

bool ConsolePlatform::isStandardInputInBackground()
{
    // Compares the terminal's foreground process group with ours. A pipe or a file has no such
    // group, hence the isatty() test first.
    return ::isatty (STDIN_FILENO) && ::tcgetpgrp (STDIN_FILENO) != ::getpgrp();
}

// Standard input keeps the blocking mode it came with, so call this once wait() has reported it
// readable; otherwise read() may hold up the whole loop.
ConsolePlatform::Transfer ConsolePlatform::readStandardInput (Handle input, char* buffer, size_t size)
{
    return transferred (::read ((int) input, buffer, size));
}

//==============================================================================
ConsolePlatform::Handle ConsolePlatform::openSocket (Protocol protocol, std::string& error)
{
    const int type = protocol == Protocol::tcp ? SOCK_STREAM : SOCK_DGRAM;
    const int socket = ::socket (AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

    if (socket < 0)
    {
        error = lastError();
        return noHandle;
    }

    // A TCP port is bound again at once past closed connections, yet never
    // by two listeners. A datagram port is shared by every socket that sets
    // this too: each gets every broadcast, the newest alone a unicast. Not
    // SO_REUSEPORT, which spreads unicasts among the sockets by a hash and
    // shares only within one user.
    const int on = 1;
    setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    return socket;
}

// Port 0 lets the system choose, and boundPort tells which it took. The port must lie within 0 to
// 65535, as the cast keeps only the low 16 bits.
ConsolePlatform::Binding ConsolePlatform::bindToEveryInterface (Handle socket, int port, int& boundPort, std::string& error)
{
    const auto address = toSockaddr ({ Endpoint::anyAddress, (uint16_t) port });

    if (::bind ((int) socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        // Checked before lastError(), since strerror() may itself change errno.
        const bool inUse = errno == EADDRINUSE;
        error = lastError();
        return inUse ? Binding::portInUse : Binding::failed;
    }

    sockaddr_in bound {};
    socklen_t length = sizeof (bound);
    getsockname ((int) socket, reinterpret_cast<sockaddr*> (&bound), &length);
    boundPort = ntohs (bound.sin_port);
    return Binding::bound;
}

bool ConsolePlatform::listen (Handle socket, std::string& error)
{
    if (::listen ((int) socket, 16) == 0)
        return true;

    error = lastError();
    return false;
}

// Returns noHandle both when nobody is waiting and when accepting fails, and leaves peer untouched
// then.
ConsolePlatform::Handle ConsolePlatform::accept (Handle listener, Endpoint& peer)
{
    sockaddr_in from {};
    socklen_t length = sizeof (from);
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    const int socket = ::accept4 ((int) listener, reinterpret_cast<sockaddr*> (&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);

    if (socket < 0)
        return noHandle;

    // Replies are tiny and must leave at once, byte by byte when paced.
    const int on = 1;
    setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));

    peer = fromSockaddr (from);
    return socket;
}

// The size must be above 0: a read into no space returns 0, which would pass for the peer's end of
// the connection.
ConsolePlatform::Transfer ConsolePlatform::receive (Handle socket, uint8_t* buffer, size_t size)
{
    return transferred (::recv ((int) socket, buffer, size, 0));
}

ConsolePlatform::Transfer ConsolePlatform::send (Handle socket, const uint8_t* data, size_t size)
{
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the process. Fewer bytes than asked may go out; the rest is the caller's to send again.
    const auto sent = ::send ((int) socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);

    // Nothing sent is no end of the connection.
    if (sent == 0)
        return { Transfer::Status::done, 0, {} };

    return transferred (sent);
}

void ConsolePlatform::close (Handle socket)
{
    if (socket >= 0)
        ::close ((int) socket);
}

//==============================================================================
bool ConsolePlatform::enableBroadcastAndDestinations (Handle socket, std::string& error)
{
    const int on = 1;
    setsockopt ((int) socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof (on));

    // Has the kernel attach a control message to each datagram, from which receiveDatagram()
    // learns where it arrived.
    if (setsockopt ((int) socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof (on)) == 0)
        return true;

    error = lastError();
    return false;
}

// Fills arrival only when a datagram was read. Destination and interface stay 0 unless
// enableBroadcastAndDestinations() was called on the socket.
ConsolePlatform::Transfer ConsolePlatform::receiveDatagram (Handle socket, uint8_t* buffer, size_t size, Arrival& arrival)
{
    alignas (cmsghdr) char control[256];
    sockaddr_in from {};

    iovec io { buffer, size };
    msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof (from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    // MSG_TRUNC returns the datagram's real length even when it was cut: 600 bytes read into a
    // buffer of 512 give 600, with 512 written. Compare the count with the size before using the
    // bytes.
    const auto received = ::recvmsg ((int) socket, &message, MSG_TRUNC);

    if (received < 0)
        return transferred (received);

    arrival = { fromSockaddr (from), 0, 0 };

    for (auto* c = CMSG_FIRSTHDR (&message); c != nullptr; c = CMSG_NXTHDR (&message, c))
    {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info {};
            std::memcpy (&info, CMSG_DATA (c), sizeof (info));
            // This is the local address that took the datagram, not the one in its header. For a
            // broadcast it is the interface's own address, and so fit to be the source of a reply.
            arrival.destination = ntohl (info.ipi_spec_dst.s_addr);
            arrival.interfaceIndex = info.ipi_ifindex;
        }
    }

    // An empty datagram is a datagram, not the end of anything.
    return { Transfer::Status::done, (size_t) received, {} };
}

// A source other than anyAddress is stamped on the datagram as its sender; otherwise routing picks
// one.
bool ConsolePlatform::sendDatagram (Handle socket, const std::vector<uint8_t>& bytes, const Endpoint& to, uint32_t source, std::string& error)
{
    const auto target = toSockaddr (to);
    iovec io { const_cast<uint8_t*> (bytes.data()), bytes.size() };
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (in_pktinfo))] = {};
    msghdr message {};
    message.msg_name = const_cast<sockaddr_in*> (&target);
    message.msg_namelen = sizeof (target);
    message.msg_iov = &io;
    message.msg_iovlen = 1;

    if (source != Endpoint::anyAddress)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof (control);
        auto* c = CMSG_FIRSTHDR (&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN (sizeof (in_pktinfo));
        // The interface index stays 0, which leaves the choice of interface to routing.
        in_pktinfo info {};
        info.ipi_spec_dst.s_addr = htonl (source);
        std::memcpy (CMSG_DATA (c), &info, sizeof (info));
    }

    auto sent = ::sendmsg ((int) socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);

    // The system may refuse the source, for instance if the address is no longer ours, so the
    // datagram is tried once more without it.
    if (sent < 0 && message.msg_control != nullptr)
    {
        message.msg_control = nullptr;
        message.msg_controllen = 0;
        sent = ::sendmsg ((int) socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    if (sent == (ssize_t) bytes.size())
        return true;

    error = lastError();
    return false;
}

std::vector<uint32_t> ConsolePlatform::getInterfaceAddresses (int interfaceIndex)
{
    std::vector<uint32_t> addresses;
    char name[IF_NAMESIZE] = {};

    // The list below carries names, not indexes, so the index is turned into a name first. An
    // unknown interface yields an empty list, as does a failure to read it.
    if (interfaceIndex <= 0 || if_indextoname ((unsigned) interfaceIndex, name) == nullptr)
        return addresses;

    ifaddrs* list = nullptr;

    if (getifaddrs (&list) != 0)
        return addresses;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface can appear several times, once per address, and an entry may have no
        // address at all.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET
            && std::strcmp (entry->ifa_name, name) == 0)
        {
            const auto address = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);

            if (std::find (addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back (address);
        }
    }

    freeifaddrs (list);
    return addresses;
}

bool ConsolePlatform::parseAddress (const std::string& text, uint32_t& address)
{
    in_addr parsed {};

    if (inet_pton (AF_INET, text.c_str(), &parsed) != 1)
        return false;

    address = ntohl (parsed.s_addr);
    return true;
}

//==============================================================================
bool ConsolePlatform::wait (std::vector<Watch>& watches, int timeoutMs, std::string& error)
{
    // Holds one entry per watch, skipped handles included, so that an index means the same in both
    // lists.
    std::vector<pollfd> fds;

    // A negative descriptor (noHandle) is skipped by poll().
    for (const auto& w : watches)
        fds.push_back ({ (int) w.handle, (short) (POLLIN | (w.forWriting ? POLLOUT : 0)), 0 });

    // Only the stop signals are caught, and they leave the stop handle readable for the next poll().
    while (::poll (fds.data(), (nfds_t) fds.size(), timeoutMs) < 0)
    {
        if (errno != EINTR)
        {
            error = lastError();
            return false;
        }
    }

    for (size_t i = 0; i < watches.size(); ++i)
    {
        watches[i].woke = fds[i].revents != 0;
        // Anything besides POLLOUT counts as readable, hang-ups and errors included, so that the
        // next read discovers them. POLLOUT alone sets woke only; POLLOUT with POLLHUP sets both.
        watches[i].readable = (fds[i].revents & ~POLLOUT) != 0;
    }

    return true;
}
