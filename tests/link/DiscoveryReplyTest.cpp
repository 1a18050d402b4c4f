/*
 * Checks the poll's bytes and which datagrams parse takes as a console's reply. The table test
 * starts from one valid reply, alters single fields or builds replies with edge addresses and
 * ports, and compares both the verdict and the outputs. The last test covers lengths below the
 * minimum, a null pointer and a negative size.
 */
#include "link/DiscoveryReply.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// 192.168.1.20:8080
Bytes validReply()
{
    return WireFrames::discoveryReply (0xc0a80114u, 8080);
}

// Takes its bytes by value, so the caller's copy stays as it was and calls can be nested to change
// two offsets. The offset must lie inside the bytes, since operator[] does not check it.
Bytes with (Bytes bytes, size_t offset, unsigned char value)
{
    bytes[offset] = value;
    return bytes;
}

} // namespace

TEST (DiscoveryReply, PollBytes)
{
    const auto poll = DiscoveryReply::makePoll();
    EXPECT_EQ (Bytes (poll.begin(), poll.end()), WireFrames::poll());
}

TEST (DiscoveryReply, ChecksEveryField)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool accepted;
        // Compared only in accepted rows; rejected ones hold 0 here and in port as filler.
        juce::uint32 address;
        int port;
    };

    auto longer = validReply();
    // The reply's own bytes stay in front; only the added tail is 0xee.
    longer.resize (1024, 0xee);

    // The multicast rows sit on both sides of the range whose top four bits are 0xe: 0xdfffffff
    // has 0xd there and 0xf0000001 has 0xf, so both are accepted.
    const Case cases[] = {
        { "valid reply", validReply(), true, 0xc0a80114u, 8080 },
        { "trailing bytes are not examined", longer, true, 0xc0a80114u, 8080 },
        { "byte 10 is not examined", with (validReply(), 10, 0xff), true, 0xc0a80114u, 8080 },
        { "ignore flag is bit 0 of byte 18", with (validReply(), 18, 0x01), false, 0, 0 },
        { "ignore flag with other bits", with (validReply(), 18, 0xff), false, 0, 0 },
        { "other bits of byte 18 do not matter", with (validReply(), 18, 0xfe), true, 0xc0a80114u, 8080 },
        { "byte 19 does not matter", with (validReply(), 19, 0x01), true, 0xc0a80114u, 8080 },
        { "opcode in the other byte order", with (with (validReply(), 8, 0x00), 9, 0x41), false, 0, 0 },
        { "opcode of the poll", with (validReply(), 8, 0x40), false, 0, 0 },
        { "opcode low byte not zero", with (validReply(), 9, 0x01), false, 0, 0 },
        { "marker 0x00", with (validReply(), 11, 0x00), false, 0, 0 },
        { "marker 0x00 with 0x01 at offset 10", with (with (validReply(), 11, 0x00), 10, 0x01), false, 0, 0 },
        { "marker 0x02", with (validReply(), 11, 0x02), false, 0, 0 },
        { "eighth byte not zero", with (validReply(), 7, 'x'), false, 0, 0 },
        { "first letter wrong", with (validReply(), 0, 'X'), false, 0, 0 },
        { "letter case matters", with (validReply(), 5, 'L'), false, 0, 0 },
        { "zero byte early", with (validReply(), 6, 0), false, 0, 0 },
        { "address 0.0.0.0", WireFrames::discoveryReply (0, 8080), false, 0, 0 },
        { "address 255.255.255.255", WireFrames::discoveryReply (0xffffffffu, 8080), false, 0, 0 },
        { "multicast 224.0.0.1", WireFrames::discoveryReply (0xe0000001u, 8080), false, 0, 0 },
        { "multicast 239.255.255.255", WireFrames::discoveryReply (0xefffffffu, 8080), false, 0, 0 },
        { "port 0", WireFrames::discoveryReply (0xc0a80114u, 0), false, 0, 0 },
        { "below multicast", WireFrames::discoveryReply (0xdfffffffu, 1), true, 0xdfffffffu, 1 },
        { "above multicast", WireFrames::discoveryReply (0xf0000001u, 65535), true, 0xf0000001u, 65535 },
        { "loopback console", WireFrames::discoveryReply (0x7f000001u, 6000), true, 0x7f000001u, 6000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // An exact-size heap copy, so a read past the end shows up under AddressSanitizer.
        const auto exact = std::make_unique<unsigned char[]> (c.bytes.size());
        std::copy (c.bytes.begin(), c.bytes.end(), exact.get());

        // Starting values that no row expects, so a rejected datagram that still wrote to an
        // output shows up below.
        IpAddress address (0x01020304u);
        int port = 4242;
        const bool accepted = DiscoveryReply::parse (exact.get(), (int) c.bytes.size(), address, port);

        EXPECT_EQ (accepted, c.accepted);
        EXPECT_EQ (address.toUint32(), c.accepted ? c.address : 0x01020304u);
        EXPECT_EQ (port, c.accepted ? c.port : 4242);
    }
}

TEST (DiscoveryReply, ShortDatagramsAreIgnored)
{
    const auto full = validReply();

    for (int length = 0; length < DiscoveryReply::minimumSize; ++length)
    {
        SCOPED_TRACE (length);
        // The spare element stays zero and gives length 0 a real byte to point at. At length 19 it
        // stands where byte 19 would be, which parse does not examine, so only the length can
        // cause the rejection.
        const auto exact = std::make_unique<unsigned char[]> ((size_t) length + 1);
        std::copy (full.begin(), full.begin() + length, exact.get());

        IpAddress address;
        int port = -1;
        EXPECT_FALSE (DiscoveryReply::parse (exact.get(), length, address, port));
        EXPECT_EQ (port, -1);
    }

    IpAddress address;
    int port = -1;
    // A null pointer comes with an otherwise sufficient length, and a negative length with valid
    // bytes; the final call accepts those same bytes at their true size.
    EXPECT_FALSE (DiscoveryReply::parse (nullptr, 20, address, port));
    EXPECT_FALSE (DiscoveryReply::parse (full.data(), -5, address, port));
    EXPECT_TRUE (DiscoveryReply::parse (full.data(), (int) full.size(), address, port));
}
