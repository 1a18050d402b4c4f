#include "LineReader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

LineReader::LineReader (int f, size_t maximum)
    : fd (f), maxLineBytes (maximum)
{
}

void LineReader::end (const std::string& reason)
{
    ended = true;
    endReason = reason;
}

std::vector<LineReader::Line> LineReader::read()
{
    std::vector<Line> lines;

    if (ended)
        return lines;

    char buffer[4096];
    const auto got = ::read (fd, buffer, sizeof (buffer));

    if (got > 0)
    {
        take (lines, buffer, (size_t) got);
        return lines;
    }

    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return lines;

    // The input's last line may lack its newline.
    if (! pending.empty() || discarding)
        finishLine (lines);

    end (got == 0 ? std::string ("end of input") : std::string ("read failed: ") + std::strerror (errno));
    return lines;
}

void LineReader::take (std::vector<Line>& lines, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
            finishLine (lines);
        else if (pending.size() < maxLineBytes || (pending.size() == maxLineBytes && data[i] == '\r'))
            pending += data[i];
        else
            discarding = true;
    }
}

void LineReader::finishLine (std::vector<Line>& lines)
{
    // A carriage return before the newline belongs to the newline (a line typed on another system).
    if (! pending.empty() && pending.back() == '\r')
        pending.pop_back();

    lines.push_back ({ pending, discarding });
    pending.clear();
    discarding = false;
}
