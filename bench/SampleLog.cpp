/*
 * Appends figures to a text file as tab-separated lines, or drops them without one.
 */
#include "SampleLog.h"

SampleLog::SampleLog (const std::string& path)
    : file (path.empty() ? nullptr : std::fopen (path.c_str(), "a"))
{
}

SampleLog::~SampleLog()
{
    if (file != nullptr)
        std::fclose (file);
}

void SampleLog::add (const std::string& key, const std::string& unit, double value)
{
    if (file == nullptr)
        return;

    std::fprintf (file, "%s\t%s\t%.6g\n", key.c_str(), unit.c_str(), value);
    // Hands each line to the system before the next figure.
    std::fflush (file);
}
