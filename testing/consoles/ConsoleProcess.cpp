/*
 * Starts a child process and turns its output into a shared list of events. A reader thread
 * appends each line and its parsed form under the lock and signals the condition variable; the
 * waiting, counting and snapshot calls read that list under the same lock. Once the output ends,
 * waits give up early instead of using their whole timeout. Both ways of ending the child go
 * through finish(), which joins the reader, so start() can be called again afterwards.
 */
#include "ConsoleProcess.h"

#include <chrono>
#include <csignal>

#ifndef CORVEL_CONSOLE_PATH
#error "CORVEL_CONSOLE_PATH must name the corvel-console executable"
#endif

namespace
{
// Searching backwards from position 0 tests only the start of the argument, so "--port=5000"
// counts as naming the port while "--udp-port" does not.
bool namesPort (const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--port" || a.rfind ("--port=", 0) == 0)
            return true;

    return false;
}
} // namespace

ConsoleProcess::~ConsoleProcess()
{
    stop();
}

std::string ConsoleProcess::executablePath()
{
    return CORVEL_CONSOLE_PATH;
}

bool ConsoleProcess::start (const std::vector<std::string>& extraArgs)
{
    if (started)
    {
        error = "the console is already running";
        return false;
    }

    std::vector<std::string> args { executablePath() };
    args.insert (args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back ("--json");

    if (! namesPort (extraArgs))
    {
        args.push_back ("--port");
        args.push_back ("0");
    }

    {
        // No reader runs at this point, since finish() joined the last one. An outputEnded left
        // over from an earlier run would make the wait for the listening line give up at once.
        std::lock_guard<std::mutex> guard (lock);
        events.clear();
        outputEnded = false;
    }

    // Its own standard input, so it never reads the test's terminal; its
    // errors go where the test's go. A console whose test binary crashed
    // still ends cleanly.
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::pipe;
    options.errors = ChildProcess::Stream::inherit;
    options.pipeInput = true;
    options.signalOnOurEnd = SIGTERM;

    if (! child.start (args, options))
    {
        error = child.getError();
        return false;
    }

    // Set before the wait below can fail: finish() returns early while this is false, which would
    // leave the reader unjoined.
    started = true;
    reader = std::thread ([this]
        { readLines(); });

    const auto listening = waitForEvent (event ("listening"), startTimeoutMs);

    if (! listening)
    {
        bool outputClosed;

        {
            std::lock_guard<std::mutex> guard (lock);
            outputClosed = outputEnded;
        }

        // Its output closes as it exits, a moment before it can be reaped.
        const bool ended = outputClosed && child.waitForExit (10000).has_value();
        // stop() joins the reader, which takes the lock to record the end of the output, so the
        // lock must not be held here.
        const int code = stop();
        error = ended ? "corvel-console ended before listening (exit status " + std::to_string (code) + ")"
                      : "corvel-console printed no listening line within " + std::to_string (startTimeoutMs) + " ms";
        return false;
    }

    tcpPort = (int) listening->getProperty ("tcpPort", 0);
    udpPort = (int) listening->getProperty ("udpPort", 0);
    return true;
}

void ConsoleProcess::readLines()
{
    while (const auto line = child.readLine (-1))
    {
        // Parsing happens before the lock is taken, so it does not hold up waiting threads. A line
        // that is not JSON is kept too, with a void value, and can still be found by its text.
        Event e { *line, juce::JSON::parse (juce::String::fromUTF8 (line->c_str())) };

        std::lock_guard<std::mutex> guard (lock);
        events.push_back (std::move (e));
        changed.notify_all();
    }

    std::lock_guard<std::mutex> guard (lock);
    outputEnded = true;
    changed.notify_all();
}

// Each wake-up searches the list from its front, so an event that came before the call is found at
// once, and repeated calls return the same event until clearEvents(). The matcher runs with the
// lock held and must not call back into methods that take it.
std::optional<juce::var> ConsoleProcess::waitForFirst (const EventMatch& matches, int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    std::optional<juce::var> found;

    changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&]
        {
            for (const auto& e : events)
            {
                if (matches (e))
                {
                    found = e.parsed;
                    return true;
                }
            }

            return outputEnded; });

    return found;
}

int ConsoleProcess::countLocked (const EventMatch& matches) const
{
    int n = 0;

    for (const auto& e : events)
        if (matches (e))
            ++n;

    return n;
}

ConsoleProcess::EventMatch ConsoleProcess::parsedMatches (const Predicate& predicate)
{
    return [predicate] (const Event& e)
    { return predicate (e.parsed); };
}

ConsoleProcess::EventMatch ConsoleProcess::lineContains (const std::string& substring)
{
    return [substring] (const Event& e)
    { return e.line.find (substring) != std::string::npos; };
}

std::optional<juce::var> ConsoleProcess::waitForEvent (const Predicate& predicate, int timeoutMs)
{
    return waitForFirst (parsedMatches (predicate), timeoutMs);
}

std::optional<juce::var> ConsoleProcess::waitForEvent (const std::string& substring, int timeoutMs)
{
    return waitForFirst (lineContains (substring), timeoutMs);
}

bool ConsoleProcess::waitForMatches (const EventMatch& matches, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);

    changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&]
        { return countLocked (matches) >= count || outputEnded; });
    // Counted again because the wait also ends on timeout or at the end of the output: with two
    // matches of three wanted and the console gone, this gives false.
    return countLocked (matches) >= count;
}

bool ConsoleProcess::waitForCount (const Predicate& predicate, int count, int timeoutMs)
{
    return waitForMatches (parsedMatches (predicate), count, timeoutMs);
}

bool ConsoleProcess::waitForCount (const std::string& substring, int count, int timeoutMs)
{
    return waitForMatches (lineContains (substring), count, timeoutMs);
}

std::vector<juce::var> ConsoleProcess::eventsSnapshot() const
{
    return snapshot (&Event::parsed);
}

std::vector<std::string> ConsoleProcess::linesSnapshot() const
{
    return snapshot (&Event::line);
}

int ConsoleProcess::countEvents (const Predicate& predicate) const
{
    std::lock_guard<std::mutex> guard (lock);
    return countLocked (parsedMatches (predicate));
}

int ConsoleProcess::countEvents (const std::string& substring) const
{
    std::lock_guard<std::mutex> guard (lock);
    return countLocked (lineContains (substring));
}

void ConsoleProcess::clearEvents()
{
    std::lock_guard<std::mutex> guard (lock);
    // outputEnded stays as it is, so once the console has ended, a wait on the emptied list
    // returns without delay.
    events.clear();
}

bool ConsoleProcess::desk (const std::string& line)
{
    return child.writeLine (line);
}

void ConsoleProcess::closeDesk()
{
    child.closeInput();
}

bool ConsoleProcess::isRunning()
{
    return started && child.isRunning();
}

int ConsoleProcess::finish (int signalNumber)
{
    if (! started)
        return -1;

    // The child is ended before the join because the reader waits in readLine() with no deadline
    // of its own until the output closes.
    const int code = signalNumber == ChildProcess::killSignal ? child.kill() : child.stop();

    // The output ends with the console.
    if (reader.joinable())
        reader.join();

    closeDesk();
    started = false;
    return code;
}

int ConsoleProcess::stop()
{
    return finish (SIGTERM);
}

int ConsoleProcess::kill()
{
    return finish (ChildProcess::killSignal);
}

// A missing "event" property reads as an empty string. The name is captured by value, so the
// predicate can outlive the caller's argument.
ConsoleProcess::Predicate ConsoleProcess::event (const juce::String& name)
{
    return [name] (const juce::var& e)
    { return e.getProperty ("event", {}).toString() == name; };
}

ConsoleProcess::Predicate ConsoleProcess::frame (const juce::String& command)
{
    return [command] (const juce::var& e)
    {
        return e.getProperty ("event", {}).toString() == "frame" && e.getProperty ("command", {}).toString() == command;
    };
}

ConsoleProcess::RunResult ConsoleProcess::run (const std::vector<std::string>& extraArgs, int timeoutMs)
{
    std::vector<std::string> args { executablePath() };
    args.insert (args.end(), extraArgs.begin(), extraArgs.end());
    return runProgram (args, timeoutMs);
}

ConsoleProcess::RunResult ConsoleProcess::runProgram (const std::vector<std::string>& programAndArgs, int timeoutMs)
{
    return ChildProcess::run (programAndArgs, timeoutMs);
}

// For example, "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a" and an empty text gives
// no lines.
std::vector<std::string> ConsoleProcess::linesOf (const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0, end;

    while ((end = text.find ('\n', start)) != std::string::npos)
    {
        result.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    if (start < text.size())
        result.push_back (text.substr (start));

    return result;
}
