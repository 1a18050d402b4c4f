/*
 * Runs a console as a child process and follows its output line by line. start() launches it and
 * reads until the console reports its TCP port; after that waitForLine() and writeLine() talk to
 * it, and the destructor stops it.
 */
#include "BenchConsole.h"

#include <csignal>
#include <cstdlib>

BenchConsole::~BenchConsole()
{
    stop();
}

bool BenchConsole::start (const std::string& consolePath,
    const std::vector<std::string>& args,
    const std::vector<std::string>& prefix)
{
    // The prefix comes first because it is the program that gets started, with the console's path
    // and arguments as its own arguments.
    std::vector<std::string> all (prefix);
    all.push_back (consolePath);
    all.insert (all.end(), args.begin(), args.end());
    all.push_back ("--json");

    // The prefix (nsenter) is named as a shell would name it; the console's
    // errors show in the benchmark's own.
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::pipe;
    options.errors = ChildProcess::Stream::inherit;
    options.pipeInput = true;
    options.searchPath = true;
    options.signalOnOurEnd = SIGTERM; // never outlive a crashed benchmark

    if (! console.start (all, options))
        return false;

    while (const auto line = console.readLine (30000))
    {
        if (line->find ("\"event\":\"listening\"") == std::string::npos)
            continue;

        const auto at = line->find ("\"tcpPort\":");
        // The 10 is the length of the key with its quotes and colon. atoi stops at the first
        // character that is not a digit, so "tcpPort":6455, gives 6455; a missing key gives 0 and
        // start() fails.
        tcpPort = at == std::string::npos ? 0 : std::atoi (line->c_str() + at + 10);
        return tcpPort > 0;
    }

    return false;
}

bool BenchConsole::waitForLine (const char* text, int timeoutMs)
{
    // Lines that do not match are consumed, so a later call cannot find them. The timeout applies
    // to each line anew, not to the whole wait.
    while (const auto line = console.readLine (timeoutMs))
        if (line->find (text) != std::string::npos)
            return true;

    return false;
}

bool BenchConsole::writeLine (const std::string& line)
{
    return console.writeLine (line);
}

void BenchConsole::stop()
{
    console.stop();
    console.closeInput();
}
