#pragma once

#include "wire/WireFrames.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The frame each command button of the panel sends, as the console reads it. */
namespace ButtonFrames
{
struct Entry
{
    const char* button;
    WireFrames::Bytes frame;
};

inline const std::vector<Entry>& all()
{
    using namespace WireFrames;

    static const std::vector<Entry> entries = {
        { "stop button", make (sequence, 0, 0) },
        { "tap button", make (tap) },
        { "step button", make (sequence, 0, 4) },
        { "forward button", make (sequence, 0, 3) },
        { "reverse button", make (sequence, 0, 1) },
        { "bally button", make (sequence, 0, 2) },
        { "gm full on", make (gmLevel, 8192) },
        { "gm fade on", make (gmFade, 3) },
        { "gm fade off", make (gmFade, -3) },
        { "gm full off", make (gmLevel, 0) },
        { "recall button 1", make (recall, 0) },
        { "recall button 3", make (recall, 2) },
        { "recall button 6", make (recall, 5) },
        { "recall button 12", make (recall, 11) },
        { "recall button 13", make (recall, 12) },
        { "recall button 48", make (recall, 47) },
    };

    return entries;
}

/** The frame of the named button (empty for one that sends none). */
inline WireFrames::Bytes of (const juce::String& button)
{
    for (const auto& e : all())
        if (button == e.button)
            return e.frame;

    return {};
}

/** The frame that fires recall (zero-based). */
inline WireFrames::Bytes recall (int number) { return WireFrames::make (WireFrames::recall, number); }

/** True for the frames that drive the grand master (set and fade). */
inline bool drivesGrandMaster (const WireFrames::Bytes& frame)
{
    return frame.size() > 1 && (frame[1] == WireFrames::gmLevel || frame[1] == WireFrames::gmFade);
}
} // namespace ButtonFrames
