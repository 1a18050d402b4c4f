#include "SecureRandom.h"

#include <vector>

juce::String SecureRandom::makeHex (int numBytes)
{
    std::vector<juce::uint8> bytes ((size_t) juce::jmax (0, numBytes));

    if (! fill (bytes.data(), bytes.size()))
        return {};

    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

bool SecureRandom::makeBelow (juce::uint32 limit, juce::uint32& result)
{
    if (limit == 0)
        return false;

    // Values at or above the largest multiple of limit are drawn again, so
    // that every result is equally likely.
    const auto ceiling = (juce::uint32) (0x100000000ull - 0x100000000ull % limit);

    for (;;)
    {
        juce::uint32 value = 0;

        if (! fill (&value, sizeof (value)))
            return false;

        if (ceiling == 0 || value < ceiling)
        {
            result = value % limit;
            return true;
        }
    }
}
