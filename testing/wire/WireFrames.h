#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

/**
    The console's wire vocabulary for tests, fakes and benchmarks: command
    frames, query replies, the discovery poll and its reply.

    Written apart from the client's encoder and decoder, so each checks the
    other. Every byte layout is spelled here once; tests build what they send
    and expect from these.
*/
namespace WireFrames
{
using Bytes = std::vector<uint8_t>;

/** Command codes, the second byte of a frame; the queries' replies start with the same code. */
enum Code : uint8_t
{
    gmLevel = 0x00,
    gmFade = 0x01,
    sequence = 0x03,
    tap = 0x0F,
    pageSet = 0x12,
    pageQuery = 0x13,
    recall = 0x14,
    recallQuery = 0x15
};

constexpr size_t frameSize = 6;
constexpr uint8_t frameStart = 0xFF;

/** A 6-byte command frame with two 14-bit arguments, high 7 bits first. */
inline Bytes make (uint8_t code, int first = 0, int second = 0)
{
    return { frameStart, code, (uint8_t) ((first >> 7) & 0x7F), (uint8_t) (first & 0x7F), (uint8_t) ((second >> 7) & 0x7F), (uint8_t) (second & 0x7F) };
}

/** The eight bytes that open every discovery datagram. */
inline Bytes magic()
{
    return { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0 };
}

/** The 12-byte discovery poll. */
inline Bytes poll()
{
    auto bytes = magic();
    bytes.insert (bytes.end(), { 0x40, 0x00, 0x00, 0x01 });
    return bytes;
}

/** The 20-byte reply to a poll naming a console at address:port (address in host order),
    with the two flag bytes (flagsHigh 0x01 is the ignore flag).
*/
inline Bytes discoveryReply (uint32_t address, int port, uint8_t flagsHigh = 0, uint8_t flagsLow = 0)
{
    auto bytes = magic();
    bytes.insert (bytes.end(), { 0x41, 0x00, 0x00, 0x01, (uint8_t) (address >> 24), (uint8_t) (address >> 16), (uint8_t) (address >> 8), (uint8_t) address, (uint8_t) (port >> 8), (uint8_t) port, flagsHigh, flagsLow });
    return bytes;
}

/** A page reply: echo, page high byte, page low byte. */
inline Bytes pageReply (int page, uint8_t echo = pageQuery)
{
    return { echo, (uint8_t) (page >> 8), (uint8_t) page };
}

/** A recall reply: echo, state (any non-zero byte is active), name bytes, terminating zero. */
inline Bytes recallReply (uint8_t state, const std::string& name, uint8_t echo = recallQuery)
{
    // Sized once: GCC 12 at -O2 mistakes a growing insert for an overflow (-Warray-bounds).
    Bytes bytes (name.size() + 3);
    bytes[0] = echo;
    bytes[1] = state;
    std::copy (name.begin(), name.end(), bytes.begin() + 2);
    return bytes;
}

/** A JSON array of numbers (a console event's "bytes" or "reply") as bytes. */
inline Bytes fromJson (const juce::var& array)
{
    Bytes bytes;

    if (auto* a = array.getArray())
        for (const auto& v : *a)
            bytes.push_back ((uint8_t) (int) v);

    return bytes;
}

inline Bytes concat (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace WireFrames
