#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    A QR code of some text, as a square of modules (error correction M, the
    smallest version that holds the text), from qrcodegen. The window draws
    it with JUCE, the terminal with half blocks (toTerminalText()).

    A plain value; an empty code (size 0) when the text is too long for any
    version.
*/
class QrCode final
{
public:
    /** Modules of quiet zone that a reader needs around the code. */
    static constexpr int quietZone = 4;

    QrCode() = default;

    static QrCode encode (const juce::String& text);

    /** Modules along each side; 0 for an empty code. */
    int getSize() const noexcept { return size; }

    /** True for a dark module; false outside the code. */
    bool isDark (int x, int y) const noexcept;

    /**
        The code as lines of Unicode half blocks, two rows of modules to a line,
        dark drawn as the terminal's background, with the quiet zone, so that
        it reads on a dark terminal as on paper.
    */
    juce::String toTerminalText() const;

private:
    int size = 0;
    std::vector<bool> modules;
};
