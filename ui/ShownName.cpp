/*
 * Looks for the first hidden character and, only if there is one, builds the name again from its
 * beginning.
 */
#include "ShownName.h"

bool ShownName::isHidden (juce::juce_wchar c) noexcept
{
    const auto isControl = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const auto isSeparator = c == 0x2028 || c == 0x2029;
    const auto isBidiFormat = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
                              || (c >= 0x2066 && c <= 0x2069);

    return isControl || isSeparator || isBidiFormat;
}

juce::String ShownName::of (const juce::String& name)
{
    auto text = name.getCharPointer();

    while (! text.isEmpty() && ! isHidden (*text))
        ++text;

    if (text.isEmpty())
        return name; // the usual case: nothing to replace, nothing copied

    juce::String shown;
    shown.preallocateBytes (name.getNumBytesAsUTF8() + 8);

    for (auto c : name)
        shown += isHidden (c) ? standIn : c;

    return shown;
}
