#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

/**
    Follows a console's output as `corvel-bench stamp` writes it to a file
    while the console runs: one line per event, each prefixed with the wall-
    clock time it was read (seconds since the epoch, as bash's EPOCHREALTIME),
    so an event can be timed against what another program did.
*/
class StampedLog final
{
public:
    struct Line
    {
        double time = 0; // seconds since the epoch
        std::string text;
    };

    /** Opens the file (it may still be empty); see isOpen(). */
    explicit StampedLog (const std::string& path);

    /** Closes the file. */
    ~StampedLog();

    bool isOpen() const { return file != nullptr; }

    /** The lines completed since the last call, in order. */
    std::vector<Line> readNew();

    /** The wall-clock time now, on the log's clock. */
    static double now();

private:
    std::FILE* file = nullptr;
    std::string pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StampedLog)
};
