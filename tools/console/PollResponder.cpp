#include "PollResponder.h"

#include "Endpoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const uint8_t magic[8] = { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0 };

// The first IPv4 address of an interface, for polls whose own destination
// (a broadcast) does not name this host.
uint32_t firstAddressOfInterface (int interfaceIndex)
{
    char name[IF_NAMESIZE] = {};

    if (if_indextoname ((unsigned) interfaceIndex, name) == nullptr)
        return 0;

    ifaddrs* list = nullptr;

    if (getifaddrs (&list) != 0)
        return 0;

    uint32_t result = 0;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET
            && std::strcmp (entry->ifa_name, name) == 0)
        {
            result = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
            break;
        }
    }

    freeifaddrs (list);
    return result;
}

bool isUsableLocalAddress (uint32_t a)
{
    return a != INADDR_ANY && a != INADDR_BROADCAST;
}
} // namespace

PollResponder::PollResponder (EventLog& l, const Settings& s)
    : log (l), settings (s)
{
}

PollResponder::~PollResponder()
{
    if (fd >= 0)
        ::close (fd);
}

bool PollResponder::open (std::string& error)
{
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

    if (fd < 0)
    {
        error = std::string ("cannot create the UDP socket: ") + std::strerror (errno);
        return false;
    }

    const int on = 1;
    setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof (on));

    if (setsockopt (fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof (on)) != 0)
    {
        error = std::string ("cannot ask for IP_PKTINFO: ") + std::strerror (errno);
        return false;
    }

    const auto address = Endpoint { INADDR_ANY, (uint16_t) settings.udpPort }.toSockaddr();

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        error = "cannot open UDP port " + std::to_string (settings.udpPort) + ": " + std::strerror (errno);
        return false;
    }

    sockaddr_in bound {};
    socklen_t length = sizeof (bound);
    getsockname (fd, reinterpret_cast<sockaddr*> (&bound), &length);
    boundPort = ntohs (bound.sin_port);
    return true;
}

void PollResponder::handleReadable()
{
    for (;;)
    {
        uint8_t data[2048];
        alignas (cmsghdr) char control[256];
        sockaddr_in from {};

        iovec io { data, sizeof (data) };
        msghdr message {};
        message.msg_name = &from;
        message.msg_namelen = sizeof (from);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof (control);

        const auto received = ::recvmsg (fd, &message, MSG_TRUNC);

        if (received < 0)
            return; // EAGAIN: all read; anything else will show up again on the next wake-up

        uint32_t localAddress = 0;

        for (auto* c = CMSG_FIRSTHDR (&message); c != nullptr; c = CMSG_NXTHDR (&message, c))
        {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo info {};
                std::memcpy (&info, CMSG_DATA (c), sizeof (info));
                localAddress = ntohl (info.ipi_spec_dst.s_addr);

                if (! isUsableLocalAddress (localAddress))
                    localAddress = firstAddressOfInterface (info.ipi_ifindex);
            }
        }

        const auto size = (size_t) received;
        const std::vector<uint8_t> bytes (data, data + std::min (size, sizeof (data)));
        const auto source = Endpoint::fromSockaddr (from).toString();
        const auto problem = checkPoll (data, size);

        if (! problem.empty())
        {
            log.event ("ignored datagram from " + source + " (" + std::to_string (size) + " bytes: "
                           + EventLog::hex (bytes, 20) + "): " + problem,
                Json { { "event", "poll" }, { "from", source }, { "size", size }, { "bytes", bytes }, { "answered", false }, { "reason", problem } });
            continue;
        }

        if (settings.floodPolls)
            startFlood (bytes, from, localAddress);
        else
            answer (bytes, from, localAddress);
    }
}

void PollResponder::startFlood (const std::vector<uint8_t>& poll, const sockaddr_in& from, uint32_t localAddress)
{
    // A reply still due to the previous source goes out before its flood ends.
    if (flood && flood->answerDue)
        answer (flood->poll, flood->target, flood->localAddress, " amid the junk (--answer-on-poll)");

    endFlood();
    ++validPolls;

    flood = Flood { poll, from, localAddress, 0, Clock::now(), validPolls == settings.answerOnPoll };

    if (! flood->answerDue)
    {
        const auto source = Endpoint::fromSockaddr (from).toString();
        log.event ("poll from " + source + " not answered: flooding it with invalid datagrams (--flood-polls)",
            Json { { "event", "poll" }, { "from", source }, { "bytes", poll }, { "answered", false }, { "reason", "flooding" } });
    }
}

int PollResponder::msUntilFloodDue (Clock::time_point now) const
{
    if (! flood)
        return -1;

    if (now >= flood->nextAt)
        return 0;

    const auto wait = std::chrono::duration_cast<std::chrono::microseconds> (flood->nextAt - now).count();
    return (int) ((wait + 999) / 1000);
}

void PollResponder::floodIfDue (Clock::time_point now)
{
    if (! flood || now < flood->nextAt)
        return;

    const auto junk = makeJunk (flood->datagrams, flood->localAddress);

    if (::sendto (fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&flood->target), sizeof (flood->target)) >= 0)
        ++flood->datagrams;

    // About one a millisecond; after a long pause start afresh rather than burst.
    constexpr auto interval = std::chrono::milliseconds (1);
    flood->nextAt = std::max (flood->nextAt + interval, now - 10 * interval);

    // The valid reply comes in the middle of the junk, not first.
    constexpr unsigned junkBeforeAnswer = 100;

    if (flood->answerDue && flood->datagrams >= junkBeforeAnswer)
    {
        answer (flood->poll, flood->target, flood->localAddress, " amid the junk (--answer-on-poll)");
        flood->answerDue = false;
    }
}

void PollResponder::endFlood()
{
    if (! flood)
        return;

    const auto target = Endpoint::fromSockaddr (flood->target).toString();
    log.event ("flooded " + target + " with " + std::to_string (flood->datagrams) + " invalid datagrams",
        Json { { "event", "flooded" }, { "to", target }, { "datagrams", flood->datagrams } });
    flood.reset();
}

// Datagrams a client must ignore, each kind in turn.
std::vector<uint8_t> PollResponder::makeJunk (unsigned counter, uint32_t localAddress)
{
    const auto port = (uint16_t) settings.tcpPort;
    const auto address = settings.advertiseAddress.value_or (localAddress);

    switch (counter % 8)
    {
        case 0:
        {
            std::vector<uint8_t> bytes (random() % 1101);

            for (auto& b : bytes)
                b = (uint8_t) random();

            return bytes;
        }
        case 1:
            return makeReply (address, port, true);
        case 2:
            return makeReply (INADDR_ANY, port, false);
        case 3:
        {
            auto bytes = makeReply (address, port, false);
            bytes.pop_back(); // one byte short
            return bytes;
        }
        case 4:
            return makeReply (address, 0, false);
        case 5:
        {
            auto bytes = makeReply (address, port, false);
            std::swap (bytes[8], bytes[9]); // the opcode in the other byte order
            return bytes;
        }
        case 6:
            return {};
        default:
        {
            auto bytes = makeReply (address, port, false);
            bytes.resize (1100, 0);
            bytes[7] = 'X'; // the magic's closing zero missing
            return bytes;
        }
    }
}

void PollResponder::answer (const std::vector<uint8_t>& poll, const sockaddr_in& from, uint32_t localAddress, const std::string& note)
{
    const auto source = Endpoint::fromSockaddr (from).toString();

    if (! isUsableLocalAddress (localAddress) && ! settings.advertiseAddress)
    {
        log.event ("poll from " + source + " not answered: cannot tell the local address it came in on",
            Json { { "event", "poll" }, { "from", source }, { "bytes", poll }, { "answered", false }, { "reason", "unknown local address" } });
        return;
    }

    const Endpoint advertised { settings.advertiseAddress.value_or (localAddress),
        (uint16_t) settings.advertisePort.value_or (settings.tcpPort) };
    const auto reply = makeReply (advertised.address, advertised.port, settings.ignoreFlag);

    // Reply from the address the poll was sent to, so the answer comes from the interface that was asked.
    iovec io { const_cast<uint8_t*> (reply.data()), reply.size() };
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (in_pktinfo))] = {};
    msghdr message {};
    message.msg_name = const_cast<sockaddr_in*> (&from);
    message.msg_namelen = sizeof (from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;

    if (isUsableLocalAddress (localAddress))
    {
        message.msg_control = control;
        message.msg_controllen = sizeof (control);
        auto* c = CMSG_FIRSTHDR (&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN (sizeof (in_pktinfo));
        in_pktinfo info {};
        info.ipi_spec_dst.s_addr = htonl (localAddress);
        std::memcpy (CMSG_DATA (c), &info, sizeof (info));
    }

    auto sent = ::sendmsg (fd, &message, MSG_NOSIGNAL);

    if (sent < 0 && message.msg_control != nullptr)
    {
        message.msg_control = nullptr;
        message.msg_controllen = 0;
        sent = ::sendmsg (fd, &message, MSG_NOSIGNAL);
    }

    if (sent != (ssize_t) reply.size())
    {
        const std::string reason = std::string ("reply not sent: ") + std::strerror (errno);
        log.event ("poll from " + source + " not answered: " + reason,
            Json { { "event", "poll" }, { "from", source }, { "bytes", poll }, { "answered", false }, { "reason", reason } });
        return;
    }

    log.event ("poll from " + source + " answered as " + advertised.toString()
                   + (settings.ignoreFlag ? " (ignore flag set)" : "") + note,
        Json { { "event", "poll" }, { "from", source }, { "to", Endpoint::addressToString (localAddress) }, { "bytes", poll }, { "answered", true }, { "advertised", advertised.toString() }, { "reply", reply } });
}

std::string PollResponder::checkPoll (const uint8_t* data, size_t size)
{
    if (size < pollSize)
        return "too short for a poll";

    if (size > pollSize)
        return "too long for a poll";

    if (std::memcmp (data, magic, sizeof (magic)) != 0)
        return "wrong magic";

    if (data[8] != 0x40 || data[9] != 0x00)
        return "wrong opcode " + EventLog::hex ({ data[8], data[9] }) + ", expected 40 00";

    if (data[10] != 0x00)
        return "byte 10 is " + EventLog::hex ({ data[10] }) + ", expected 00";

    if (data[11] != 0x01)
        return "marker byte is " + EventLog::hex ({ data[11] }) + ", expected 01";

    return {};
}

std::vector<uint8_t> PollResponder::makeReply (uint32_t address, uint16_t port, bool ignoreFlag)
{
    std::vector<uint8_t> reply (magic, magic + sizeof (magic));
    reply.push_back (0x41);
    reply.push_back (0x00);
    reply.push_back (0x00);
    reply.push_back (0x01);
    reply.push_back ((uint8_t) (address >> 24));
    reply.push_back ((uint8_t) (address >> 16));
    reply.push_back ((uint8_t) (address >> 8));
    reply.push_back ((uint8_t) address);
    reply.push_back ((uint8_t) (port >> 8));
    reply.push_back ((uint8_t) port);
    reply.push_back (ignoreFlag ? 0x01 : 0x00);
    reply.push_back (0x00);
    return reply;
}
