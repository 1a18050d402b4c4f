/*
 * Decodes name bytes by trying a strict UTF-8 read and, if any sequence fails it, reading the same
 * bytes again one character each. The variant for cut names first looks for an unfinished last
 * character, then hands either the shortened or the full range to the ordinary decode.
 */
#include "RecallName.h"

#include <vector>

namespace
{
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool decodeUtf8 (const unsigned char* data, size_t size, std::vector<juce::juce_wchar>& out)
{
    for (size_t i = 0; i < size;)
    {
        const juce::uint32 lead = data[i];

        if (lead < 0x80)
        {
            out.push_back ((juce::juce_wchar) lead);
            ++i;
            continue;
        }

        size_t extra;
        juce::uint32 codePoint, smallest;

        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            codePoint = lead & 0x1f;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = lead & 0x0f;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }

        // A sequence takes extra + 1 bytes. With E2 82 at the end, 2 bytes remain and extra is 2,
        // so it is refused before the loop could read past the data.
        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const juce::uint32 next = data[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        // The smallest value for each length catches overlong forms: C0 AF decodes to 0x2f, below
        // 0x80.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        out.push_back ((juce::juce_wchar) codePoint);
        i += extra + 1;
    }

    return true;
}
} // namespace

juce::String RecallName::decode (const unsigned char* data, size_t size)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (size + 1);

    if (! decodeUtf8 (data, size, characters))
    {
        // A failed read can leave the characters before the bad byte here, which would otherwise
        // appear twice.
        characters.clear();

        for (size_t i = 0; i < size; ++i)
            characters.push_back ((juce::juce_wchar) data[i]);
    }

    // The string constructor reads up to a zero, so this ends the text, even an empty one.
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String RecallName::decodeCut (const unsigned char* data, size_t size)
{
    // Back over the continuation bytes to the lead of the last character.
    size_t lead = size;

    while (lead > 0 && size - lead < 4 && (data[lead - 1] & 0xc0) == 0x80)
        --lead;

    const auto start = lead > 0 ? data[lead - 1] : 0;
    const size_t wanted = start >= 0xf0 ? 4 : start >= 0xe0 ? 3
                                                            : 2;

    // For 41 E2 82, lead stops at 2, start is E2 and wanted is 3, but only 2 bytes are there, so
    // just the 41 is decoded. A start of 0xc0 or more implies lead is above 0, so lead - 1 cannot
    // wrap.
    if (start >= 0xc0 && size - (lead - 1) < wanted)
    {
        std::vector<juce::juce_wchar> unused;

        if (decodeUtf8 (data, lead - 1, unused))
            return decode (data, lead - 1);
    }

    return decode (data, size);
}
