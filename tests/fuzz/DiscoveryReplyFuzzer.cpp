// libFuzzer harness: any datagram handed to the search's reply check.
//
// DiscoveryReply::parse must never read outside the datagram (ASan sees every
// byte past the end of libFuzzer's exact-size buffer), must accept exactly the
// replies its contract describes, and must leave its outputs alone otherwise.

#include "link/DiscoveryReply.h"
#include "wire/WireFrames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "discovery reply check broken: %s\n", what);
        std::abort();
    }
}

juce::uint32 bigEndian32 (const std::uint8_t* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

// The contract, written out byte by byte.
bool isConsoleReply (const std::uint8_t* data, size_t size)
{
    static const auto magic = WireFrames::magic();

    if (size < 20 || std::memcmp (data, magic.data(), magic.size()) != 0)
        return false;

    if (data[8] != 0x41 || data[9] != 0x00 || data[11] != 0x01 || (data[18] & 0x01) != 0)
        return false;

    const auto address = bigEndian32 (data + 12);
    const bool usableAddress = address != 0 && address != 0xffffffffu && (address >> 28) != 0xe;
    const int port = (data[16] << 8) | data[17];

    return usableAddress && port != 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const IpAddress untouchedAddress (0x0a0b0c0du);
    constexpr int untouchedPort = -7;

    IpAddress address = untouchedAddress;
    int port = untouchedPort;

    // The search hands over at most its 1024-byte receive buffer.
    const int numBytes = (int) (size < 1024 ? size : 1024);
    const bool accepted = DiscoveryReply::parse (data, numBytes, address, port);

    require (accepted == isConsoleReply (data, (size_t) numBytes), "accepted a datagram it should not, or the reverse");

    if (accepted)
    {
        require (address.toUint32() == bigEndian32 (data + 12), "address not taken from offsets 12 to 15");
        require (port == ((data[16] << 8) | data[17]), "port not taken from offsets 16 and 17");
    }
    else
    {
        require (address == untouchedAddress && port == untouchedPort, "a rejected datagram changed the outputs");
    }

    // Our own poll is never mistaken for a console's reply.
    const auto poll = DiscoveryReply::makePoll();
    require (! DiscoveryReply::parse (poll.data(), (int) poll.size(), address, port), "the poll parsed as a reply");

    return 0;
}
