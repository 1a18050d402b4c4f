#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Random bytes from the operating system's cryptographic source, for the
    secrets the remote hands out: getrandom (or /dev/urandom) on Linux,
    BCryptGenRandom on Windows. juce::Random is predictable and never used
    for these.

    Never instantiated; everything here is static.
*/
class SecureRandom final
{
public:
    SecureRandom() = delete;

    /** Fills the buffer; false (the buffer's contents unspecified) if the source failed. */
    static bool fill (void* buffer, size_t numBytes);

    /** numBytes random bytes as lower-case hex text (twice as many characters); empty if the source failed. */
    static juce::String makeHex (int numBytes);

    /** A number from 0 to limit - 1, evenly spread; false if the source failed. */
    static bool makeBelow (juce::uint32 limit, juce::uint32& result);
};
