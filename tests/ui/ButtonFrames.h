#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The frame each command button of the panel sends, as the console reads it. */
namespace ButtonFrames
{
struct Entry
{
    const char* button;
    std::vector<int> frame;
};

inline const std::vector<Entry>& all()
{
    static const std::vector<Entry> entries = {
        { "stop button", { 0xff, 0x03, 0, 0, 0, 0 } },
        { "tap button", { 0xff, 0x0f, 0, 0, 0, 0 } },
        { "step button", { 0xff, 0x03, 0, 0, 0, 4 } },
        { "forward button", { 0xff, 0x03, 0, 0, 0, 3 } },
        { "reverse button", { 0xff, 0x03, 0, 0, 0, 1 } },
        { "bally button", { 0xff, 0x03, 0, 0, 0, 2 } },
        { "gm full on", { 0xff, 0x00, 0x40, 0x00, 0, 0 } },
        { "gm fade on", { 0xff, 0x01, 0x00, 0x03, 0, 0 } },
        { "gm fade off", { 0xff, 0x01, 0x7f, 0x7d, 0, 0 } },
        { "gm full off", { 0xff, 0x00, 0x00, 0x00, 0, 0 } },
        { "recall button 1", { 0xff, 0x14, 0, 0, 0, 0 } },
        { "recall button 12", { 0xff, 0x14, 0, 11, 0, 0 } },
        { "recall button 13", { 0xff, 0x14, 0, 12, 0, 0 } },
        { "recall button 48", { 0xff, 0x14, 0, 47, 0, 0 } },
    };

    return entries;
}

/** The frame of the named button (empty for one that sends none). */
inline std::vector<int> of (const juce::String& button)
{
    for (const auto& e : all())
        if (button == e.button)
            return e.frame;

    return {};
}

/** The frame that fires recall (zero-based). */
inline std::vector<int> recall (int number) { return { 0xff, 0x14, number >> 8, number & 0xff, 0, 0 }; }

/** True for the frames that drive the grand master (set and fade). */
inline bool drivesGrandMaster (const std::vector<int>& frame) { return frame.size() > 1 && (frame[1] == 0x00 || frame[1] == 0x01); }
} // namespace ButtonFrames
