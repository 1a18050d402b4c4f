#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/**
    A program the real-window tests start and own: Xvfb, Corvel, a second
    Corvel. Its standard output and error go to a log file; extra environment
    variables (DISPLAY) are set for it alone. It is killed if the thread that
    started it ends, and stopped by the destructor.

    @code
    ChildProcess app;
    if (! app.start ({ corvelPath }, { { "DISPLAY", ":7" } }, "app.log"))
        FAIL() << app.getError();
    auto status = app.waitForExit (30000); // std::nullopt while it still runs
    @endcode
*/
class ChildProcess final
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    /** Starts args[0] with the arguments that follow, output appended to logPath
        (or discarded when empty), and the file descriptors in keepOpen passed on
        unchanged. False (see getError()) if it could not be started.
    */
    bool start (const std::vector<std::string>& args,
        const std::map<std::string, std::string>& extraEnvironment = {},
        const std::string& logPath = {},
        const std::vector<int>& keepOpen = {});

    const std::string& getError() const { return error; }

    pid_t getPid() const { return pid; }

    /** True from start() until the program has ended. */
    bool isRunning();

    /** Waits up to timeoutMs for the end; the exit status, 128 + the signal
        number when a signal ended it, or nullopt if it still runs.
    */
    std::optional<int> waitForExit (int timeoutMs);

    /** SIGTERM, up to timeoutMs for the end, then SIGKILL; returns the status as
        waitForExit() does, or -1 when it was never started.
    */
    int stop (int timeoutMs = 10000);

    /** What the program has written to its log so far. */
    std::string readLog() const;

    const std::string& getLogPath() const { return logPath; }

private:
    bool reap (bool block);

    pid_t pid = -1;
    std::optional<int> exitStatus;
    std::string logPath;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildProcess)
};
