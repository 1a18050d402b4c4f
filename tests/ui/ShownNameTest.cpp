/*
 * Checks that ShownName::of replaces control characters, line and paragraph separators and
 * bidirectional formatting characters with ShownName::standIn, one for one, and leaves the other
 * tested characters as they are.
 */
#include "ui/ShownName.h"

#include <gtest/gtest.h>

TEST (ShownName, ActingCharactersBecomeAStandInAndTheRestStays)
{
    struct Case
    {
        const char* what;
        juce::String name;
        juce::String shown;
    };

    const juce::String s = juce::String::charToString (ShownName::standIn);
    // Building text from code points keeps invisible characters readable in the table.
    auto chars = [] (std::initializer_list<juce::juce_wchar> list)
    {
        juce::String text;

        for (auto c : list)
            text += c;

        return text;
    };

    // Values just outside the replaced ranges must survive: 0xa0 follows the C1 controls, 0x2027
    // and 0x202f enclose 0x2028 to 0x202e, and 0x2065 and 0x206a enclose the isolates.
    const Case cases[] = {
        { "empty", {}, {} },
        { "plain ASCII", "Blue wash 2", "Blue wash 2" },
        { "plain UTF-8", chars ({ 'F', 0xe7, 'a', 0x2192, 0x1f3ad }), chars ({ 'F', 0xe7, 'a', 0x2192, 0x1f3ad }) },
        { "combining marks and joiners", chars ({ 'e', 0x301, 0x200d, 'n', 0x303 }), chars ({ 'e', 0x301, 0x200d, 'n', 0x303 }) },
        { "C0 controls, DEL", chars ({ 1, 'a', '\t', 'b', 0x1b, 0x7f, 0x1f }), s + "a" + s + "b" + s + s + s },
        { "C1 controls", chars ({ 0x80, 'x', 0x85, 0x9f, 0xa0 }), s + "x" + s + s + chars ({ 0xa0 }) },
        { "separators", chars ({ 'a', 0x2028, 'b', 0x2029 }), "a" + s + "b" + s },
        { "bidi marks", chars ({ 0x200e, 0x200f, 0x61c }), s + s + s },
        { "bidi embeddings and overrides", chars ({ 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 'z' }), s + s + s + s + s + "z" },
        { "bidi isolates", chars ({ 0x2066, 0x2067, 0x2068, 0x2069 }), s + s + s + s },
        { "their neighbours", chars ({ 0x200b, 0x200d, 0x2027, 0x202f, 0x2065, 0x206a, 0xa0 }), chars ({ 0x200b, 0x200d, 0x2027, 0x202f, 0x2065, 0x206a, 0xa0 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ShownName::of (c.name), c.shown);
    }
}
