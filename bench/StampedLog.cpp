/*
 * Reads a growing text file and turns each finished line into a time and a text. Bytes after the
 * last newline stay in pending, so a line caught half written is completed by a later readNew().
 */
#include "StampedLog.h"

#include <chrono>
#include <cstdlib>

StampedLog::StampedLog (const std::string& path)
    : file (std::fopen (path.c_str(), "r"))
{
}

StampedLog::~StampedLog()
{
    if (file != nullptr)
        std::fclose (file);
}

std::vector<StampedLog::Line> StampedLog::readNew()
{
    std::vector<Line> lines;

    if (file == nullptr)
        return lines;

    char chunk[4096];

    // A read at the end leaves the end-of-file mark set; clear it to see what came since.
    std::clearerr (file);

    for (size_t got; (got = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
        pending.append (chunk, got);

    size_t start = 0;

    for (size_t end; (end = pending.find ('\n', start)) != std::string::npos; start = end + 1)
    {
        const auto line = pending.substr (start, end - start);
        const auto space = line.find (' ');

        // From "12.5 go now", strtod() takes 12.5 and the text is "go now"; a line without a space
        // is dropped.
        if (space != std::string::npos)
            lines.push_back ({ std::strtod (line.c_str(), nullptr), line.substr (space + 1) });
    }

    pending.erase (0, start);
    return lines;
}

double StampedLog::now()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double> (sinceEpoch).count();
}
