/*
 * Builds the poll and validates replies, both starting with the same eight magic bytes. The opcode
 * byte tells them apart, 0x40 against 0x41, so a poll that comes back is not taken for a reply.
 */
#include "DiscoveryReply.h"

#include <cstring>

namespace
{
constexpr unsigned char magic[8] = { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0 };
} // namespace

DiscoveryReply::Poll DiscoveryReply::makePoll() noexcept
{
    Poll poll {};
    std::memcpy (poll.data(), magic, sizeof (magic));
    poll[8] = 0x40;
    poll[9] = 0x00;
    poll[10] = 0x00;
    poll[11] = 0x01;
    return poll;
}

bool DiscoveryReply::parse (const void* data, int numBytes, IpAddress& address, int& port) noexcept
{
    // Comes before any byte is read: the highest offset used below is 18, inside the 20 bytes
    // required.
    if (data == nullptr || numBytes < minimumSize)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return false;

    if (bytes[8] != 0x41 || bytes[9] != 0x00)
        return false;

    if (bytes[11] != 0x01)
        return false;

    if ((bytes[18] & 0x01) != 0)
        return false;

    // Bytes 192, 168, 1, 20 give 0xc0a80114; port bytes 0x03 0xfc give 1020.
    const auto value = ((juce::uint32) bytes[12] << 24)
                       | ((juce::uint32) bytes[13] << 16)
                       | ((juce::uint32) bytes[14] << 8)
                       | (juce::uint32) bytes[15];
    const int consolePort = (bytes[16] << 8) | bytes[17];

    const IpAddress consoleAddress (value);
    const bool isMulticast = (value & 0xf0000000u) == 0xe0000000u;

    if (consoleAddress.isAny() || consoleAddress.isBroadcast() || isMulticast || consolePort == 0)
        return false;

    address = consoleAddress;
    port = consolePort;
    return true;
}
