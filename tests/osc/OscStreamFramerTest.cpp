#include "remote/OscStreamFramer.h"
#include "remote/OscReader.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Fed final
{
    std::vector<Bytes> packets;
    bool keptOpen = true;
    int broken = 0;
};

/** Feeds the bytes in pieces of at most step bytes. */
Fed feed (OscStreamFramer& framer, const Bytes& bytes, size_t step)
{
    Fed fed;

    for (size_t at = 0; at < bytes.size() && fed.keptOpen; at += step)
    {
        const auto result = framer.feed (bytes.data() + at, std::min (step, bytes.size() - at), [&] (const std::uint8_t* data, size_t size)
            { fed.packets.emplace_back (data, data + size); });
        fed.keptOpen = result.keepOpen;
        fed.broken += result.brokenFrames;
    }

    return fed;
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

const Bytes packetA { '/', 'a', 0, 0, ',', 'b', 0, 0, 0, 0, 0, 4, 0xc0, 0xdb, 0xdc, 0xdd };
const Bytes packetB { '/', 'b', 0, 0, ',', 0, 0, 0 };
} // namespace

TEST (OscStreamFramer, SlipEscapesAndCutsAnywhere)
{
    const auto framed = OscStreamFramer::frameSlip (packetA);
    EXPECT_EQ (framed, (Bytes { 0xc0, '/', 'a', 0, 0, ',', 'b', 0, 0, 0, 0, 0, 4, 0xdb, 0xdc, 0xdb, 0xdd, 0xdc, 0xdd, 0xc0 }));

    // A stream of two packets, and the OSC 1.1 form without the opening END.
    const Bytes withoutOpening (framed.begin() + 1, framed.end());

    for (const auto& stream : { framed + OscStreamFramer::frameSlip (packetB), withoutOpening + OscStreamFramer::frameSlip (packetB) })
    {
        for (size_t step : { (size_t) 1, (size_t) 3, stream.size() })
        {
            OscStreamFramer framer;
            const auto fed = feed (framer, stream, step);
            EXPECT_TRUE (fed.keptOpen);
            EXPECT_EQ (fed.packets, (std::vector<Bytes> { packetA, packetB })) << "in steps of " << step;
            EXPECT_EQ (framer.getFraming(), OscStreamFramer::Framing::slip);
            EXPECT_EQ (framer.frame (packetB), OscStreamFramer::frameSlip (packetB));
        }
    }
}

TEST (OscStreamFramer, SizePrefixedStreamsAreAnsweredInKind)
{
    const auto stream = OscStreamFramer::frameWithSize (packetA) + OscStreamFramer::frameWithSize (packetB);
    EXPECT_EQ (Bytes (stream.begin(), stream.begin() + 4), (Bytes { 0, 0, 0, 16 }));

    for (size_t step : { (size_t) 1, (size_t) 5, stream.size() })
    {
        OscStreamFramer framer;
        const auto fed = feed (framer, stream, step);
        EXPECT_TRUE (fed.keptOpen);
        EXPECT_EQ (fed.packets, (std::vector<Bytes> { packetA, packetB })) << "in steps of " << step;
        EXPECT_EQ (framer.frame (packetB), OscStreamFramer::frameWithSize (packetB));
    }
}

TEST (OscStreamFramer, HostileStreams)
{
    struct Case
    {
        const char* what;
        Bytes stream;
        bool keptOpen;
        int broken;
        size_t packets;
    };

    const auto maxSize = OscReader::maxPacketSize;
    const Bytes largest (maxSize, 'x');
    const auto tooLarge = Bytes { 0xc0 } + Bytes (maxSize + 1, 'x');
    const auto size = (std::uint32_t) (maxSize + 4);

    const Case cases[] = {
        { "not OSC at all", Bytes { 'G', 'E', 'T', ' ' }, false, 0, 0 },
        { "a SLIP frame of the largest size", OscStreamFramer::frameSlip (largest), true, 0, 1 },
        { "a SLIP frame past the largest size, never ended", tooLarge, false, 0, 0 },
        { "a size past the largest", Bytes { (std::uint8_t) (size >> 24), (std::uint8_t) (size >> 16), (std::uint8_t) (size >> 8), (std::uint8_t) size }, false, 0, 0 },
        { "a size of zero", Bytes { 0, 0, 0, 0 }, false, 0, 0 },
        { "a broken escape drops its frame only", Bytes { 0xc0, '/', 0xdb, 'x', 'y', 0xc0 } + OscStreamFramer::frameSlip (packetB), true, 1, 1 },
        { "an escape right before END", Bytes { 0xc0, '/', 0xdb, 0xc0 } + OscStreamFramer::frameSlip (packetB), true, 1, 1 },
        { "empty SLIP frames are nothing", Bytes { 0xc0, 0xc0, 0xc0, 0xc0 }, true, 0, 0 },
    };

    for (const auto& c : cases)
    {
        OscStreamFramer framer;
        const auto fed = feed (framer, c.stream, 7);
        EXPECT_EQ (fed.keptOpen, c.keptOpen) << c.what;
        EXPECT_EQ (fed.broken, c.broken) << c.what;
        EXPECT_EQ (fed.packets.size(), c.packets) << c.what;
    }
}
