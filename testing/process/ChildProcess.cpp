/*
 * Holds what needs no system-specific calls: the short form of start(), which packs its arguments
 * into Options, and reading the log back.
 */
#include "ChildProcess.h"

#include <fstream>
#include <sstream>

// What both systems share; the rest is in ChildProcessPosix.cpp or
// ChildProcessWindows.cpp.

bool ChildProcess::start (const std::vector<std::string>& args,
    const std::map<std::string, std::string>& extraEnvironment,
    const std::string& logFile,
    const std::vector<int>& keepOpen)
{
    Options options;
    options.extraEnvironment = extraEnvironment;
    options.logPath = logFile;
    options.keepOpen = keepOpen;
    return start (args, options);
}

std::string ChildProcess::readLog() const
{
    if (logPath.empty())
        return {};

    // A log that cannot be opened also reads as empty text.
    std::ifstream in (logPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
