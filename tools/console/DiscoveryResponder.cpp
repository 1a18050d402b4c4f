#include "DiscoveryResponder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
const uint8_t magic[8] = { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0 };

// Big enough for any UDP datagram, so its size is always known.
constexpr size_t maxDatagramBytes = 65536;

// How much of an ignored datagram its event carries.
constexpr size_t maxReportedBytes = 2048;

bool isUsableLocalAddress (uint32_t a)
{
    return a != Endpoint::anyAddress && a != Endpoint::broadcastAddress;
}

// The address the poll was sent to; for a broadcast, which does not name
// this host, the first address of the interface it came in on.
uint32_t localAddressOf (const ConsolePlatform::Arrival& arrival)
{
    if (isUsableLocalAddress (arrival.destination))
        return arrival.destination;

    const auto addresses = ConsolePlatform::getInterfaceAddresses (arrival.interfaceIndex);
    return addresses.empty() ? Endpoint::anyAddress : addresses.front();
}
} // namespace

DiscoveryResponder::DiscoveryResponder (EventLog& l, const Settings& s)
    : log (l), settings (s), datagram (maxDatagramBytes)
{
}

DiscoveryResponder::~DiscoveryResponder()
{
    ConsolePlatform::close (socket);
}

bool DiscoveryResponder::open (std::string& error)
{
    socket = ConsolePlatform::openSocket (ConsolePlatform::Protocol::udp, error);

    if (socket == ConsolePlatform::noHandle)
    {
        error = "cannot create the UDP socket: " + error;
        return false;
    }

    const auto binding = ConsolePlatform::bindToEveryInterface (socket, settings.udpPort, boundPort, error);

    if (binding != ConsolePlatform::Binding::bound)
    {
        error = "cannot open UDP port " + std::to_string (settings.udpPort) + ": " + error;

        // Consoles share the port between them; only a program that does not share it keeps them out.
        if (binding == ConsolePlatform::Binding::portInUse)
            error += " (another program holds it without sharing it, as consoles share it with each other; "
                     "--udp-port chooses another)";

        ConsolePlatform::close (std::exchange (socket, ConsolePlatform::noHandle));
        return false;
    }

    if (! ConsolePlatform::enableBroadcastAndDestinations (socket, error))
    {
        error = "cannot ask for IP_PKTINFO: " + error;
        return false;
    }

    return true;
}

void DiscoveryResponder::handleReadable()
{
    for (;;)
    {
        ConsolePlatform::Arrival arrival;
        const auto received = ConsolePlatform::receiveDatagram (socket, datagram.data(), datagram.size(), arrival);

        if (received.status != ConsolePlatform::Transfer::Status::done)
            return; // tryLater: all read; anything else will show up again on the next wake-up

        const auto localAddress = localAddressOf (arrival);
        const auto size = received.bytes;
        const std::vector<uint8_t> bytes (datagram.begin(), datagram.begin() + (std::ptrdiff_t) std::min (size, maxReportedBytes));
        const auto source = arrival.from.toString();
        const auto problem = checkPoll (datagram.data(), size);

        if (! problem.empty())
        {
            log.event ("ignored datagram from " + source + " (" + std::to_string (size) + " bytes: "
                           + EventLog::hex (bytes, 20) + "): " + problem,
                Json { { "event", "poll" }, { "from", source }, { "size", size }, { "bytes", bytes }, { "answered", false }, { "reason", problem } });
            continue;
        }

        if (settings.floodPolls)
            startFlood (bytes, arrival.from, localAddress);
        else
            answer (bytes, arrival.from, localAddress);
    }
}

void DiscoveryResponder::startFlood (const std::vector<uint8_t>& poll, const Endpoint& from, uint32_t localAddress)
{
    // A reply still due to the previous source goes out before its flood ends.
    if (flood && flood->answerDue)
        answer (flood->poll, flood->target, flood->localAddress, " amid the junk (--answer-on-poll)");

    endFlood();
    ++validPolls;

    flood = Flood { poll, from, localAddress, 0, Clock::now(), validPolls == settings.answerOnPoll };

    if (! flood->answerDue)
    {
        const auto source = from.toString();
        log.event ("poll from " + source + " not answered: flooding it with invalid datagrams (--flood-polls)",
            Json { { "event", "poll" }, { "from", source }, { "bytes", poll }, { "answered", false }, { "reason", "flooding" } });
    }
}

int DiscoveryResponder::msUntilFloodDue (Clock::time_point now) const
{
    if (! flood)
        return -1;

    if (now >= flood->nextAt)
        return 0;

    const auto wait = std::chrono::duration_cast<std::chrono::microseconds> (flood->nextAt - now).count();
    return (int) ((wait + 999) / 1000);
}

void DiscoveryResponder::floodIfDue (Clock::time_point now)
{
    if (! flood || now < flood->nextAt)
        return;

    const auto junk = makeJunk (flood->datagrams, flood->localAddress);

    std::string unused;

    if (ConsolePlatform::sendDatagram (socket, junk, flood->target, Endpoint::anyAddress, unused))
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

void DiscoveryResponder::endFlood()
{
    if (! flood)
        return;

    const auto target = flood->target.toString();
    log.event ("flooded " + target + " with " + std::to_string (flood->datagrams) + " invalid datagrams",
        Json { { "event", "flooded" }, { "to", target }, { "datagrams", flood->datagrams } });
    flood.reset();
}

// Datagrams a client must ignore, each kind in turn.
std::vector<uint8_t> DiscoveryResponder::makeJunk (unsigned counter, uint32_t localAddress)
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
            return makeReply (Endpoint::anyAddress, port, false);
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

void DiscoveryResponder::answer (const std::vector<uint8_t>& poll, const Endpoint& from, uint32_t localAddress, const std::string& note)
{
    const auto source = from.toString();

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
    const auto replySource = isUsableLocalAddress (localAddress) ? localAddress : Endpoint::anyAddress;
    std::string error;

    if (! ConsolePlatform::sendDatagram (socket, reply, from, replySource, error))
    {
        const std::string reason = "reply not sent: " + error;
        log.event ("poll from " + source + " not answered: " + reason,
            Json { { "event", "poll" }, { "from", source }, { "bytes", poll }, { "answered", false }, { "reason", reason } });
        return;
    }

    log.event ("poll from " + source + " answered as " + advertised.toString()
                   + (settings.ignoreFlag ? " (ignore flag set)" : "") + note,
        Json { { "event", "poll" }, { "from", source }, { "to", Endpoint::addressToString (localAddress) }, { "bytes", poll }, { "answered", true }, { "advertised", advertised.toString() }, { "reply", reply } });
}

std::string DiscoveryResponder::checkPoll (const uint8_t* data, size_t size)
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

std::vector<uint8_t> DiscoveryResponder::makeReply (uint32_t address, uint16_t port, bool ignoreFlag)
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
