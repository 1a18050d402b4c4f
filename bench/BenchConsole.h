#pragma once

#include "process/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/**
    corvel-console as a child process of a benchmark, with its JSON lines read
    straight from the pipe by the calling thread (no reader thread, so waiting
    for a line costs one wake-up, the same for every client measured).

    A console started with --quiet prints nothing after its listening line and
    can be left unread for as long as it runs.

    Its standard input is a pipe held by the benchmark, never the caller's
    (a terminal would be read as the console's desk): desk lines go through
    writeLine(), and the desk waits while none come.
*/
class BenchConsole final
{
public:
    BenchConsole() = default;

    /** Stops the console if it still runs. */
    ~BenchConsole();

    /**
        Starts `prefix... console args... --json` and waits for the listening
        line. The prefix runs the console elsewhere (for example "nsenter -t
        PID -n" for another network namespace); it must exec the console.
    */
    bool start (const std::string& consolePath,
        const std::vector<std::string>& args,
        const std::vector<std::string>& prefix = {});

    /** The TCP port from the listening line. */
    int getTcpPort() const { return tcpPort; }

    /** Reads lines until one contains the text; false after the time-out or at end of output. */
    bool waitForLine (const char* text, int timeoutMs);

    /** Writes one line (a newline is added) to the console's standard input: a desk command. */
    bool writeLine (const std::string& line);

    /** SIGTERM, up to 10 s for the end, then SIGKILL. */
    void stop();

private:
    ChildProcess console;
    int tcpPort = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BenchConsole)
};
