#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Cuts one connection's byte stream into 6-byte command frames.

    A frame starts with 0xFF, then the command code, then two 14-bit
    arguments as 7-bit halves, high half first. Bytes that cannot start a
    frame are handed back as skipped runs so they can be reported; a frame
    cut across reads waits in the buffer for its remaining bytes.
*/
class FrameReader final
{
public:
    static constexpr size_t frameSize = 6;
    static constexpr uint8_t frameStart = 0xFF;

    struct Frame
    {
        std::array<uint8_t, frameSize> bytes {};

        uint8_t code() const { return bytes[1]; }
        int first() const { return (bytes[2] << 7) | bytes[3]; }
        int second() const { return (bytes[4] << 7) | bytes[5]; }
        std::vector<uint8_t> toVector() const { return { bytes.begin(), bytes.end() }; }

        /** A 14-bit argument read as two's complement: 0x3FFD is -3. */
        static int toSigned14 (int value) { return value >= 0x2000 ? value - 0x4000 : value; }
    };

    enum class SkipReason
    {
        noFrameStart, // bytes before a 0xFF
        badArgumentByte // a 0xFF whose argument bytes were not all 7-bit
    };

    struct Item
    {
        bool isFrame = false;
        Frame frame;
        std::vector<uint8_t> skipped;
        SkipReason reason = SkipReason::noFrameStart;
    };

    /** Adds received bytes; returns the frames and skipped runs now complete,
        in the order they arrived.
    */
    std::vector<Item> append (const uint8_t* data, size_t size);

    /** Bytes of an unfinished frame still waiting. */
    size_t pendingBytes() const { return buffer.size(); }

    static const char* describe (SkipReason reason);

private:
    void skip (std::vector<Item>& items, size_t count, SkipReason reason);

    std::vector<uint8_t> buffer;
};
