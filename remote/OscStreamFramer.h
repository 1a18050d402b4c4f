#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/**
    Cuts a TCP byte stream into OSC packets and frames packets for it.

    OSC 1.1 streams frame each packet with SLIP (RFC 1055, with an END byte
    before and after); OSC 1.0 streams put a 32-bit big-endian size before it.
    The first byte tells them apart: a SLIP stream opens with END or with the
    packet's own first byte ('/' or '#'), a size prefix with a zero byte, as
    no packet of 16 MiB or more is read. Anything else is not OSC and the
    stream should be closed. Replies go out in the framing the peer speaks,
    SLIP until it is known.

    A frame larger than OscReader::maxPacketSize (whether it would end or
    not) also asks for the stream to be closed; a SLIP frame with a broken
    escape is dropped and counted.
*/
class OscStreamFramer final
{
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Framing
    {
        unknown,
        slip,
        sizePrefixed
    };

    struct Result final
    {
        bool keepOpen = true;
        int brokenFrames = 0;
    };

    OscStreamFramer() = default;

    /** Takes the next bytes of the stream and hands each whole packet to onPacket, in order. */
    Result feed (const std::uint8_t* data, size_t size, const std::function<void (const std::uint8_t*, size_t)>& onPacket);

    Framing getFraming() const noexcept { return framing; }

    /** The packet framed as this stream's peer expects it. */
    Bytes frame (const Bytes& packet) const;

    static Bytes frameSlip (const Bytes& packet);
    static Bytes frameWithSize (const Bytes& packet);

private:
    static constexpr std::uint8_t end = 0xc0, escape = 0xdb, escapedEnd = 0xdc, escapedEscape = 0xdd;

    Framing framing = Framing::unknown;
    Bytes frameBytes;
    bool escaping = false, broken = false;
    size_t sizeBytesRead = 0;
    std::uint32_t expectedSize = 0;

    bool feedSlip (std::uint8_t byte, Result& result, const std::function<void (const std::uint8_t*, size_t)>& onPacket);
    bool feedSized (std::uint8_t byte, const std::function<void (const std::uint8_t*, size_t)>& onPacket);
};
