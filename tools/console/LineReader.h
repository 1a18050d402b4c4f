#pragma once

#include <cstddef>
#include <string>
#include <vector>

/** Cuts what arrives on a file descriptor (the console's standard input)
    into lines, for a poll() loop: each call reads once, so it never waits
    for more than poll() said was there.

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

    /** Reads fd, which it does not own; lines longer than maxLineBytes are refused. */
    LineReader (int fd, size_t maxLineBytes);

    /** The descriptor to poll, -1 once the input has ended. */
    int getFd() const { return ended ? -1 : fd; }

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

    int fd;
    size_t maxLineBytes;
    std::string pending;
    bool discarding = false;
    bool ended = false;
    std::string endReason;
};
