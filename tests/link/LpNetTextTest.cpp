/*
 * Checks two conversions with tables of inputs and expected results: a signed rate to a 16-bit
 * speed, and the raw bytes of a recall name to characters. Neither needs a connection.
 */
#include "link/LpNet.h"
#include "link/RecallName.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

TEST (LpNetLookupTime, MapsRatesToThreeSpeedsEachWay)
{
    // Rates beyond 3 either way are held at 3, and 0 also gives 3. Negative speeds are 16-bit
    // two's complement, so -2 is 0xfffe. INT_MIN is listed because its magnitude does not fit in
    // an int.
    const std::pair<int, unsigned short> cases[] = {
        { 1, 1 },
        { 2, 2 },
        { 3, 3 },
        { 0, 3 },
        { 7, 3 },
        { 10, 3 },
        { INT_MAX, 3 },
        { -1, 0xffff },
        { -2, 0xfffe },
        { -3, 0xfffd },
        { -5, 0xfffd },
        { -10, 0xfffd },
        { INT_MIN, 0xfffd },
    };

    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (LpNet::lookupTime (rate), expected) << "rate " << rate;
}

TEST (RecallNameDecode, Utf8WhenValidOtherwiseOneCharacterPerByte)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<juce::juce_wchar> expected;
    };

    // The bytes 0xc3 0xa9 form one character, 0xe9. A lone 0xe9 is not valid UTF-8 and gives the
    // same character by the one-per-byte path.
    const Case cases[] = {
        { "empty", {}, {} },
        { "ascii", { 'A', 'B' }, { 'A', 'B' } },
        { "utf-8 two bytes", { 'C', 'a', 'f', 0xc3, 0xa9 }, { 'C', 'a', 'f', 0xe9 } },
        { "utf-8 three bytes", { 0xe2, 0x82, 0xac, '5' }, { 0x20ac, '5' } },
        { "utf-8 four bytes", { 0xf0, 0x9f, 0x8e, 0xad }, { 0x1f3ad } },
        { "latin-1", { 'C', 'a', 'f', 0xe9 }, { 'C', 'a', 'f', 0xe9 } },
        { "lone continuation byte", { 0x80, 'x' }, { 0x80, 'x' } },
        { "cut-off sequence at the end", { 'a', 0xc3 }, { 'a', 0xc3 } },
        { "overlong form", { 0xc0, 0x80 }, { 0xc0, 0x80 } },
        { "surrogate", { 0xed, 0xa0, 0x80 }, { 0xed, 0xa0, 0x80 } },
        { "beyond U+10FFFF", { 0xf4, 0x90, 0x80, 0x80 }, { 0xf4, 0x90, 0x80, 0x80 } },
        { "byte 0xff", { 0xff, 0xfe }, { 0xff, 0xfe } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = RecallName::decode (c.bytes.data(), c.bytes.size());

        std::vector<juce::juce_wchar> characters;

        // Steps by whole characters, so the four bytes of 0x1f3ad count as one.
        for (auto p = name.getCharPointer(); ! p.isEmpty();)
            characters.push_back (p.getAndAdvance());

        EXPECT_EQ (characters, c.expected);
    }
}
