#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    How the raw bytes of a recall name become text.

    Consoles store names either as UTF-8 or as Latin-1 with no marker saying
    which, so the bytes are read as UTF-8 only when they are strictly valid
    UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and
    otherwise as Latin-1, one character per byte. Pure: no state, no I/O.
*/
struct RecallName final
{
    /** The text of size bytes at data (data may be null when size is 0). */
    static juce::String decode (const unsigned char* data, size_t size);

    /** As decode(), for a name cut after size bytes: a UTF-8 character that
        the cut split is left out rather than turning the name into Latin-1. */
    static juce::String decodeCut (const unsigned char* data, size_t size);

    RecallName() = delete;
};
