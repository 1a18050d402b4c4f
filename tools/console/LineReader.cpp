#include "LineReader.h"

LineReader::LineReader (size_t maximum)
    : maxLineBytes (maximum)
{
    std::string error;
    handle = ConsolePlatform::openStandardInput (error);

    if (handle == ConsolePlatform::noHandle)
        end ("cannot read it: " + error);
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
    const auto got = ConsolePlatform::readStandardInput (handle, buffer, sizeof (buffer));

    if (got.status == ConsolePlatform::Transfer::Status::done)
    {
        take (lines, buffer, got.bytes);
        return lines;
    }

    if (got.status == ConsolePlatform::Transfer::Status::tryLater)
        return lines;

    // The input's last line may lack its newline.
    if (! pending.empty() || discarding)
        finishLine (lines);

    end (got.status == ConsolePlatform::Transfer::Status::ended ? std::string ("end of input") : "read failed: " + got.error);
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
