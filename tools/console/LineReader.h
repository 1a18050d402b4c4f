#pragma once

#include "ConsolePlatform.h"

#include <cstddef>
#include <string>
#include <vector>

/** Cuts the console's standard input into lines, for the event loop: each
    call reads once, so it never waits for more than the loop's wait said was
    there.

    A line longer than the bound is dropped up to its end and reported as one
    line too long, so no input can make the buffer grow without limit.
*/
class LineReader final
{
public:
    struct Line
    {
        std::string text; // without the newline (and a carriage return before it)
        bool tooLong = false; // text then holds only the line's start
    };

    /** Opens standard input; lines longer than maxLineBytes are refused. If
        it cannot be opened, the input has ended at once, saying why.
    */
    explicit LineReader (size_t maxLineBytes);

    /** The handle to wait for, noHandle once the input has ended. */
    ConsolePlatform::Handle getHandle() const { return ended ? ConsolePlatform::noHandle : handle; }

    /** Stops reading, with this reason for hasEnded(). */
    void end (const std::string& reason);

    /** True once the input ended, was closed or failed; see getEndReason(). */
    bool hasEnded() const { return ended; }
    const std::string& getEndReason() const { return endReason; }

    /** Reads once; returns the lines completed, the last unfinished one too
        when the input ends.
    */
    std::vector<Line> read();

private:
    void take (std::vector<Line>& lines, const char* data, size_t size);
    void finishLine (std::vector<Line>& lines);

    ConsolePlatform::Handle handle = ConsolePlatform::noHandle;
    size_t maxLineBytes;
    std::string pending;
    bool discarding = false;
    bool ended = false;
    std::string endReason;
};
