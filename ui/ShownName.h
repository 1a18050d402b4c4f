#pragma once

#include <juce_core/juce_core.h>

/**
    A recall name as the panel shows and announces it.

    The console hands over whatever its operator typed. Characters that act
    on text rather than show as themselves (controls, C0 and C1 and DEL; the
    line and paragraph separators; the bidirectional marks, embeddings,
    overrides and isolates) would let one name read as another, or break a
    tile's one line, so each becomes U+FFFD, a visible stand-in. Everything
    else, combining marks included, is kept as it came. Pure: no state.
*/
struct ShownName final
{
    /** The stand-in for a character that is not shown as itself. */
    static constexpr juce::juce_wchar standIn = 0xfffd;

    /** True for a character that is shown as the stand-in. */
    static bool isHidden (juce::juce_wchar c) noexcept;

    /** name with each hidden character replaced by the stand-in. */
    static juce::String of (const juce::String& name);

    ShownName() = delete;
};
