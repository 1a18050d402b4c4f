/*
 * Runs the console executable as a child process with its input and output on pipes, and lets
 * tests wait for the JSON lines it prints. start forks the child and hands the output pipe to a
 * reader thread, which parses finished lines into events; the wait, count and snapshot methods
 * look at that list, which is guarded by lock, and changed wakes the waiting ones. Shutdown goes
 * through finish, which ends and reaps the child, joins the reader and closes the input.
 * runProgram stands apart: it collects both outputs of a program that runs to its end, without the
 * reader or the event list.
 */
#include "ConsoleProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CORVEL_CONSOLE_PATH
#error "CORVEL_CONSOLE_PATH must name the corvel-console executable"
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of args, so args must stay alive and unchanged until execv
// has used them. execv finds the end of the list by the closing null pointer.
std::vector<char*> makeArgv (std::vector<std::string>& args)
{
    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (a.data());

    argv.push_back (nullptr);
    return argv;
}

// rfind with position 0 tests the start of the text only: "--port=5000" matches, "--portable" does
// not.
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
    // pid stays set after the console exits by itself, so a new start needs stop() or kill()
    // first.
    if (pid > 0)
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

    // Built before the fork, because a child forked from a process with several threads must not
    // allocate: another thread may have held the heap's lock at that moment.
    auto argv = makeArgv (args);
    int out[2], in[2];

    // Close-on-exec keeps these descriptors out of other programs the tests start. A stray copy of
    // the write end would hold back the end of the output. The copies dup2 makes for the child do
    // not carry the flag.
    if (::pipe2 (out, O_CLOEXEC) != 0)
    {
        error = std::string ("pipe failed: ") + std::strerror (errno);
        return false;
    }

    if (::pipe2 (in, O_CLOEXEC) != 0)
    {
        error = std::string ("pipe failed: ") + std::strerror (errno);
        ::close (out[0]);
        ::close (out[1]);
        return false;
    }

    {
        // Cleared before the reader thread exists, so lines of an earlier run cannot satisfy the
        // wait for "listening".
        std::lock_guard<std::mutex> guard (lock);
        events.clear();
        outputEnded = false;
    }

    exitCode.reset();
    const auto parent = ::getpid();
    pid = ::fork();

    if (pid < 0)
    {
        error = std::string ("fork failed: ") + std::strerror (errno);

        for (const int fd : { out[0], out[1], in[0], in[1] })
            ::close (fd);

        return false;
    }

    if (pid == 0)
    {
        // Never outlive a crashed test binary.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);

        // The death signal covers only a parent that dies after the prctl call. If it died before,
        // the child already has another parent and must leave by itself.
        if (::getppid() != parent)
            ::_exit (127);

        ::dup2 (out[1], STDOUT_FILENO);
        ::dup2 (in[0], STDIN_FILENO);
        ::fcntl (STDIN_FILENO, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (out[1]);
    ::close (in[0]);
    // The parent's copies of the child's ends are closed by now; with out[1] still open here, the
    // reader would not see end-of-file when the child exits.
    deskInput = in[1];
    // The thread takes over out[0] and closes it when the output ends.
    reader = std::thread ([this, fd = out[0]]
        { readLines (fd); });

    // Comes back empty either after the timeout or as soon as the output ends, so a console that
    // fails at once does not cost the full wait.
    const auto listening = waitForEvent (event ("listening"), startTimeoutMs);

    if (! listening)
    {
        bool outputClosed;

        {
            std::lock_guard<std::mutex> guard (lock);
            outputClosed = outputEnded;
        }

        // Its output closes as it exits, a moment before it can be reaped.
        const bool ended = outputClosed && reap (10000);
        // When the exit was reaped above, stop() sends no signal and returns the console's own
        // status, for example 127 when execv failed.
        const int code = stop();
        error = ended ? "corvel-console ended before listening (exit status " + std::to_string (code) + ")"
                      : "corvel-console printed no listening line within " + std::to_string (startTimeoutMs) + " ms";
        return false;
    }

    tcpPort = (int) listening->getProperty ("tcpPort", 0);
    udpPort = (int) listening->getProperty ("udpPort", 0);
    return true;
}

// Runs on the reader thread. A read may end in the middle of a line, so pending carries the rest
// over: after {"a":1}, a newline and {"b" the first becomes an event and {"b" waits for more
// bytes.
void ConsoleProcess::readLines (int fd)
{
    std::string pending;
    char buffer[4096];

    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        pending.append (buffer, (size_t) got);
        size_t end;

        while ((end = pending.find ('\n')) != std::string::npos)
        {
            Event e { pending.substr (0, end), {} };
            e.parsed = juce::JSON::parse (juce::String::fromUTF8 (e.line.c_str()));
            pending.erase (0, end + 1);

            // Taken only after the parsing, so waiting tests are held up no longer than the push
            // takes. It is released at the end of each round.
            std::lock_guard<std::mutex> guard (lock);
            events.push_back (std::move (e));
            changed.notify_all();
        }
    }

    ::close (fd);
    // Set after the last event is stored, so whoever sees outputEnded under the lock also sees the
    // complete list.
    std::lock_guard<std::mutex> guard (lock);
    outputEnded = true;
    changed.notify_all();
}

// Searches from the oldest event on each wake-up, and once before waiting, so a line that came
// earlier counts too. The same event is found again by the next call unless clearEvents() ran in
// between. The matcher runs with lock held and must not call methods that take it.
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

            // Ends the wait early, with found still empty, since no further line can come.
            return outputEnded; });

    return found;
}

// The caller must hold lock; taking it here would lock a std::mutex twice on one thread.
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
    // Counted again because the wait may have ended for another reason: asked for 3 with the
    // output over after 2, this gives false.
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
    events.clear();
}

// True only when the whole line, newline included, went into the pipe; that does not tell whether
// the console has read it.
bool ConsoleProcess::desk (const std::string& line)
{
    if (deskInput < 0)
        return false;

    // A console that has ended would answer the write with SIGPIPE, which ends a test binary.
    sigset_t pipeSignal, previous;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    // The signal from a failed write goes to the writing thread, so blocking it in this thread is
    // enough to keep it pending.
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

    sigset_t pendingBefore;
    // A SIGPIPE that was already pending belongs to someone else and must be left in place below.
    sigpending (&pendingBefore);

    const auto text = line + "\n";
    size_t written = 0;

    while (written < text.size())
    {
        const auto result = ::write (deskInput, text.data() + written, text.size() - written);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            break;

        written += (size_t) result;
    }

    // Consumes only the signal this write raised, before the old mask lets it through.
    if (written < text.size() && ! sigismember (&pendingBefore, SIGPIPE))
    {
        // A zero timeout makes this a mere look: if the write failed for another reason, no signal
        // is pending and the call returns at once.
        const timespec noWait {};
        while (::sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return written == text.size();
}

void ConsoleProcess::closeDesk()
{
    if (deskInput >= 0)
        ::close (deskInput);

    // Makes a second call do nothing and lets desk() refuse further lines.
    deskInput = -1;
}

bool ConsoleProcess::isRunning()
{
    // May reap the console as a side effect; the status stays in exitCode for finish() to return.
    return pid > 0 && ! reap (0);
}

// Polls every 5 ms and gives false if the child still runs at the deadline; a timeout of 0 means a
// single look. The status is kept because a child can be reaped only once, and a second waitpid
// would fail and replace it with -1.
bool ConsoleProcess::reap (int timeoutMs)
{
    if (exitCode)
        return true;

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            exitCode = decodeStatus (status);
            return true;
        }

        if (result < 0 && errno != EINTR)
        {
            exitCode = -1;
            return true;
        }

        if (Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// The order matters: the reader returns once the pipe's last write end is closed, so the child has
// to end before the join. After the signal it gets 10 seconds, then SIGKILL. Without a started
// console, or on a second call, the result is -1.
int ConsoleProcess::finish (int signalNumber)
{
    if (pid <= 0)
        return -1;

    // An already reaped child gets no signal, since its process number may belong to another
    // process by now.
    if (! reap (0))
    {
        ::kill (pid, signalNumber);

        if (! reap (10000))
        {
            ::kill (pid, SIGKILL);
            reap (60000);
        }
    }

    if (reader.joinable())
        reader.join();

    closeDesk();
    pid = -1;
    return exitCode.value_or (-1);
}

int ConsoleProcess::stop()
{
    return finish (SIGTERM);
}

int ConsoleProcess::kill()
{
    return finish (SIGKILL);
}

// An exit with 3 gives 3; a death by SIGTERM, 15, gives 143.
int ConsoleProcess::decodeStatus (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);

    return -1;
}

// A line that is not a JSON object has no "event" property, gives an empty text here and so
// matches no real name.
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

// Unlike start(), passes the arguments as they are, without adding --json or a port.
ConsoleProcess::RunResult ConsoleProcess::run (const std::vector<std::string>& extraArgs, int timeoutMs)
{
    std::vector<std::string> args { executablePath() };
    args.insert (args.end(), extraArgs.begin(), extraArgs.end());
    return runProgram (args, timeoutMs);
}

ConsoleProcess::RunResult ConsoleProcess::runProgram (const std::vector<std::string>& programAndArgs, int timeoutMs)
{
    RunResult result;
    auto args = programAndArgs;
    auto argv = makeArgv (args);

    int out[2], err[2];

    if (::pipe2 (out, O_CLOEXEC) != 0)
        return result;

    if (::pipe2 (err, O_CLOEXEC) != 0)
    {
        ::close (out[0]);
        ::close (out[1]);
        return result;
    }

    const auto parent = ::getpid();
    const auto child = ::fork();

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (::getppid() != parent)
            ::_exit (127);

        ::dup2 (out[1], STDOUT_FILENO);
        ::dup2 (err[1], STDERR_FILENO);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (out[1]);
    ::close (err[1]);

    // Checked after the write ends are closed, so only the read ends are left to clean up. On the
    // normal path that closing lets the reads below reach end-of-file.
    if (child < 0)
    {
        ::close (out[0]);
        ::close (err[0]);
        return result;
    }

    // Drain both pipes together, so a long help text cannot stall the child.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string* targets[2] = { &result.out, &result.err };
    int open = 2;
    bool killed = false;

    while (open > 0)
    {
        // Worked out anew each round, so the timeout covers the whole run and not each wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

        if (left <= 0)
        {
            ::kill (child, SIGKILL);
            killed = true;
            break;
        }

        if (::poll (fds, 2, (int) left) < 0 && errno != EINTR)
            break;

        for (int i = 0; i < 2; ++i)
        {
            // Any reported bit counts, not only POLLIN: a closed pipe may show just POLLHUP, and
            // the read then returns 0 and retires it.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto got = ::read (fds[i].fd, buffer, sizeof (buffer));

            if (got > 0)
            {
                targets[i]->append (buffer, (size_t) got);
            }
            else if (got == 0 || errno != EINTR)
            {
                ::close (fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }

    for (auto& f : fds)
        if (f.fd >= 0)
            ::close (f.fd);

    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    // A run cut off at the deadline gives -1, not the 137 its SIGKILL would decode to.
    result.exitCode = killed ? -1 : decodeStatus (status);
    return result;
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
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
