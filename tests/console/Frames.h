#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Byte helpers for the console tests, written apart from the client's encoder.
namespace Frames
{
/** A 6-byte command frame with two 14-bit arguments, high 7 bits first. */
inline std::vector<uint8_t> make (uint8_t code, int first = 0, int second = 0)
{
    return { 0xFF, code, (uint8_t) ((first >> 7) & 0x7F), (uint8_t) (first & 0x7F), (uint8_t) ((second >> 7) & 0x7F), (uint8_t) (second & 0x7F) };
}

/** The 12-byte discovery poll. */
inline std::vector<uint8_t> poll()
{
    return { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0, 0x40, 0x00, 0x00, 0x01 };
}

/** The 20-byte reply to a poll naming a console at a.b.c.d:port (address in host order). */
inline std::vector<uint8_t> discoveryReply (uint32_t address, int port, bool ignoreFlag = false)
{
    return { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0, 0x41, 0x00, 0x00, 0x01, (uint8_t) (address >> 24), (uint8_t) (address >> 16), (uint8_t) (address >> 8), (uint8_t) address, (uint8_t) (port >> 8), (uint8_t) port, (uint8_t) (ignoreFlag ? 1 : 0), 0x00 };
}

/** A recall reply: echo, state, name, terminating zero. */
inline std::vector<uint8_t> recallReply (bool active, const std::string& name, uint8_t echo = 0x15)
{
    std::vector<uint8_t> bytes { echo, (uint8_t) (active ? 1 : 0) };
    bytes.insert (bytes.end(), name.begin(), name.end());
    bytes.push_back (0);
    return bytes;
}

/** A JSON array of numbers (an event's "bytes" or "reply") as bytes. */
inline std::vector<uint8_t> fromJson (const juce::var& array)
{
    std::vector<uint8_t> bytes;

    if (auto* a = array.getArray())
        for (const auto& v : *a)
            bytes.push_back ((uint8_t) (int) v);

    return bytes;
}

inline std::vector<uint8_t> concat (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace Frames
