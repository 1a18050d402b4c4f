#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/**
    A program a test or a benchmark starts and owns: Xvfb, Corvel, a second
    Corvel, the simulated console. By default its standard output and error go
    to a log file and it reads the caller's standard input; either output and
    the input can be pipes of their own instead, read a line at a time with
    readLine() and written with writeLine(). Extra environment variables
    (DISPLAY) are set for it alone. It is killed (or sent the signal its
    Options name) if the thread that started it ends, and stopped by the
    destructor.

    @code
    ChildProcess app;
    if (! app.start ({ corvelPath }, { { "DISPLAY", ":7" } }, "app.log"))
        FAIL() << app.getError();
    auto status = app.waitForExit (30000); // std::nullopt while it still runs
    @endcode

    Only the output (readLine()) may be read from another thread than the
    one that started the program, while that one writes, waits and stops.

    On Windows (ChildProcessWindows.cpp) there are no signals to send: kill()
    ends the program as SIGKILL would and reports the same status, stop()
    first asks it to end with Ctrl+Break where it shares our console, and a
    job object ends it when our process ends (not when the starting thread
    does). Descriptors cannot be passed on there (keepOpen). What it prints
    is read with "\n" line ends, as its C runtime's "\r\n" stand for.
*/
class ChildProcess final
{
public:
    /** SIGKILL's number, which Windows's C library leaves out: the end a program cannot catch. */
    static constexpr int killSignal = 9;

    /** Where the program's standard output or error goes. */
    enum class Stream
    {
        log, // appended to the log file (discarded when there is none)
        pipe, // a pipe of our own: readLine()
        inherit, // ours, unchanged
    };

    /** How start() wires the program up. */
    struct Options
    {
        std::map<std::string, std::string> extraEnvironment;
        std::string logPath; // empty: nothing is kept of what goes to the log
        std::vector<int> keepOpen; // descriptors passed on unchanged (POSIX only)
        Stream output = Stream::log;
        Stream errors = Stream::log;
        bool pipeInput = false; // a pipe of our own (writeLine()) rather than our standard input
        bool searchPath = false; // args[0] may be a bare name, looked up in PATH
        int signalOnOurEnd = killSignal; // sent to it when the thread that started it ends
    };

    /** What run() collected. */
    struct Result
    {
        int exitCode = -1; // as waitForExit() reports it; -1 if it could not start or was killed at the deadline
        std::string out;
        std::string err;
    };

    ChildProcess();
    ~ChildProcess();

    /** Starts args[0] with the arguments that follow, output appended to logPath
        (or discarded when empty), and the file descriptors in keepOpen passed on
        unchanged. False (see getError()) if it could not be started.
    */
    bool start (const std::vector<std::string>& args,
        const std::map<std::string, std::string>& extraEnvironment = {},
        const std::string& logPath = {},
        const std::vector<int>& keepOpen = {});

    /** The same with every choice of Options. */
    bool start (const std::vector<std::string>& args, const Options& options);

    /** Runs args[0] to its end with both outputs collected, killing it after timeoutMs. */
    static Result run (const std::vector<std::string>& args, int timeoutMs);

    const std::string& getError() const { return error; }

    /** The system's id of the program, or -1 before it was started. */
    int getPid() const;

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

    /** SIGKILL at once (a program that vanishes); returns as stop() does. */
    int kill();

    /** The next line of a piped output (without its newline; a last line
        without one counts too), waiting up to timeoutMs (-1: for ever).
        Nullopt at the deadline or once the output has ended (hasOutputEnded()).
        What the program wrote stays readable after its end.
    */
    std::optional<std::string> readLine (int timeoutMs);

    /** True once a piped output was read to its end. */
    bool hasOutputEnded() const { return outputEnded; }

    /** Writes one line (a newline is added) to a piped input; false if it
        could not be written all (the program ended, or closeInput() was called).
    */
    bool writeLine (const std::string& line);

    /** Closes a piped input: the program reads its end. */
    void closeInput();

    /** What the program has written to its log so far. */
    std::string readLog() const;

    const std::string& getLogPath() const { return logPath; }

private:
    struct Native; // the program and our ends of its pipes, as the system knows them

    bool reap (bool block);
    int end (int signalNumber, int timeoutMs);
    void closePipes();

    std::unique_ptr<Native> native;
    std::optional<int> exitStatus;
    std::string logPath;
    std::string error;
    std::string pending;
    bool outputEnded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildProcess)
};
