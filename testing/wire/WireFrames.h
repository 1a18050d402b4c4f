#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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

/**
    The magic and then the given bytes, copied once as text: GCC 12 at -O2
    mistakes a growing or indexed vector for an overflow (-Warray-bounds,
    -Wstringop-overflow).
*/
inline Bytes afterMagic (std::initializer_list<uint8_t> rest)
{
    const auto head = magic();
    std::string text (head.begin(), head.end());
    text.append (rest.begin(), rest.end());
    return Bytes (text.begin(), text.end());
}

/** The 12-byte discovery poll. */
inline Bytes poll()
{
    return afterMagic ({ 0x40, 0x00, 0x00, 0x01 });
}

/** The 20-byte reply to a poll naming a console at address:port (address in host order),
    with the two flag bytes (flagsHigh 0x01 is the ignore flag).
*/
inline Bytes discoveryReply (uint32_t address, int port, uint8_t flagsHigh = 0, uint8_t flagsLow = 0)
{
    return afterMagic ({ 0x41, 0x00, 0x00, 0x01, (uint8_t) (address >> 24), (uint8_t) (address >> 16), (uint8_t) (address >> 8), (uint8_t) address, (uint8_t) (port >> 8), (uint8_t) port, flagsHigh, flagsLow });
}

/** A page reply: echo, page high byte, page low byte. */
inline Bytes pageReply (int page, uint8_t echo = pageQuery)
{
    return { echo, (uint8_t) (page >> 8), (uint8_t) page };
}

/** A recall reply: echo, state (any non-zero byte is active), name bytes, terminating zero. */
inline Bytes recallReply (uint8_t state, const std::string& name, uint8_t echo = recallQuery)
{
    // Copied once as text, as afterMagic() is.
    std::string text;
    text += (char) echo;
    text += (char) state;
    text += name;
    text += '\0';
    return Bytes (text.begin(), text.end());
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
