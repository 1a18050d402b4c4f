#pragma once

#include "process/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/**
    Runs corvel-console, the simulated lighting console, as a child process of
    a test and collects its JSON event lines.

    start() adds --json (and --port 0 unless the arguments name a port), then
    waits for the "listening" line, so the console is ready when it returns.
    A reader thread keeps every later line; tests wait for the events they
    expect with generous deadlines. The console's standard input is a pipe
    of its own, so it never reads the test's terminal: desk() plays the
    console's desk through it. The destructor stops the console.

    @code
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    // ... connect to 127.0.0.1:console.getTcpPort() ...
    auto recall = console.waitForEvent (ConsoleProcess::frame ("recall"));
    ASSERT_TRUE (recall.has_value());
    EXPECT_EQ ((int) recall->getProperty ("recall", {}), 28);
    EXPECT_EQ (console.stop(), 0);
    @endcode

    The console is sent SIGTERM if the thread that started it ends, so start it
    from the test's own thread. Run tests that use it inside scripts/in-netns.sh.
*/
class ConsoleProcess final
{
public:
    using Predicate = std::function<bool (const juce::var&)>;

    /** Deadline for one awaited event: long, so a slow shared machine never fails a test. */
    static constexpr int defaultTimeoutMs = 15000;

    /** Deadline for the listening line after start (sanitizer builds start slowly). */
    static constexpr int startTimeoutMs = 30000;

    ConsoleProcess() = default;

    /** Stops the console if it still runs. */
    ~ConsoleProcess();

    /** Starts the console and waits for its listening line; false (see getError()) if it did not come up. */
    bool start (const std::vector<std::string>& extraArgs = {});

    /** Why start() failed. */
    const std::string& getError() const { return error; }

    /** The TCP port from the listening line (the chosen one with --port 0). */
    int getTcpPort() const { return tcpPort; }

    /** The UDP port from the listening line. */
    int getUdpPort() const { return udpPort; }

    int getPid() const { return started ? child.getPid() : -1; }

    /** True while the child has not exited. */
    bool isRunning();

    /** Waits until an event matching the predicate has been printed (since the
        last clearEvents()) and returns the first such event.
    */
    std::optional<juce::var> waitForEvent (const Predicate& predicate, int timeoutMs = defaultTimeoutMs);

    /** The same for the first line that contains the text. */
    std::optional<juce::var> waitForEvent (const std::string& substring, int timeoutMs = defaultTimeoutMs);

    /** Waits until at least count events match; true if they did in time. */
    bool waitForCount (const Predicate& predicate, int count, int timeoutMs = defaultTimeoutMs);

    /** The same for lines that contain the text (also those juce::JSON cannot parse). */
    bool waitForCount (const std::string& substring, int count, int timeoutMs = defaultTimeoutMs);

    /** Every event collected so far, parsed. */
    std::vector<juce::var> eventsSnapshot() const;

    /** Every line collected so far, as printed. */
    std::vector<std::string> linesSnapshot() const;

    int countEvents (const Predicate& predicate) const;
    int countEvents (const std::string& substring) const;

    /** Forgets the events collected so far. */
    void clearEvents();

    /** Writes one line (a newline is added) to the console's standard input,
        where its desk reads it; false if the line could not be written all
        (the console ended, or closeDesk() was called).
    */
    bool desk (const std::string& line);

    /** Closes the console's standard input: its desk input ends. */
    void closeDesk();

    /** SIGTERM, waits up to 10 s, then SIGKILL. Returns the exit code, 128 +
        the signal number if it was killed, or -1 if it was not running.
    */
    int stop();

    /** SIGKILL at once (a console that vanishes); returns as stop() does. */
    int kill();

    /** Matches events whose "event" is name ("connected", "query", ...). */
    static Predicate event (const juce::String& name);

    /** Matches "frame" events whose "command" is command ("recall", "pageQuery", ...). */
    static Predicate frame (const juce::String& command);

    /** The path of the corvel-console executable under test. */
    static std::string executablePath();

    /** The exit code (as stop() reports it, -1 if killed at the deadline) and both outputs. */
    using RunResult = ChildProcess::Result;

    /** Runs the console to its end with exactly these arguments (for --help,
        bad arguments and the like), killing it after timeoutMs.
    */
    static RunResult run (const std::vector<std::string>& args, int timeoutMs = startTimeoutMs);

    /** The same for any program: args[0] is its full path. */
    static RunResult runProgram (const std::vector<std::string>& args, int timeoutMs = startTimeoutMs);

    /** Printed text cut into its lines; a last line without its newline counts too. */
    static std::vector<std::string> linesOf (const std::string& text);

private:
    struct Event
    {
        std::string line;
        juce::var parsed;
    };

    using EventMatch = std::function<bool (const Event&)>;

    std::optional<juce::var> waitForFirst (const EventMatch& matches, int timeoutMs);
    bool waitForMatches (const EventMatch& matches, int count, int timeoutMs);
    int countLocked (const EventMatch& matches) const; // with the lock held
    static EventMatch parsedMatches (const Predicate& predicate);
    static EventMatch lineContains (const std::string& substring);

    /** One field of every event collected so far. */
    template <typename Field>
    std::vector<Field> snapshot (Field Event::*field) const
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<Field> result;

        for (const auto& e : events)
            result.push_back (e.*field);

        return result;
    }

    void readLines();
    int finish (int signalNumber);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;
    bool outputEnded = false;

    ChildProcess child;
    bool started = false; // from start() until stop() or kill()
    std::thread reader; // the only reader of the child's output
    int tcpPort = 0;
    int udpPort = 0;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleProcess)
};
