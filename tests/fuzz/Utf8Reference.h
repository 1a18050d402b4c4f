#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/**
    Strict UTF-8 as Unicode's table of well-formed byte sequences states it,
    written independently of the link's decoder so the fuzzers can check one
    against the other, and the characters of a decoded text.
*/
namespace Utf8Reference
{
/** The text's characters in one pass (indexing a juce::String walks it from the start each time). */
inline std::vector<juce::juce_wchar> characters (const juce::String& text)
{
    std::vector<juce::juce_wchar> result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back (p.getAndAdvance());

    return result;
}

inline bool isWellFormed (const std::uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto b = bytes[i];
        int extra;
        std::uint8_t low = 0x80, high = 0xbf;

        if (b <= 0x7f)
            extra = 0;
        else if (b >= 0xc2 && b <= 0xdf)
            extra = 1;
        else if (b == 0xe0)
            extra = 2, low = 0xa0;
        else if (b >= 0xe1 && b <= 0xec)
            extra = 2;
        else if (b == 0xed)
            extra = 2, high = 0x9f;
        else if (b >= 0xee && b <= 0xef)
            extra = 2;
        else if (b == 0xf0)
            extra = 3, low = 0x90;
        else if (b >= 0xf1 && b <= 0xf3)
            extra = 3;
        else if (b == 0xf4)
            extra = 3, high = 0x8f;
        else
            return false;

        if (size - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];

            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }

        i += (size_t) extra + 1;
    }

    return true;
}
} // namespace Utf8Reference
