/*
 * Starts a program with fork() and execve(), connects its streams to a log or to pipes, and
 * follows it until waitpid() has collected its end. start() prepares strings and descriptors
 * before the fork, since little may be done between fork and exec. The status is collected in
 * reap() alone; isRunning(), waitForExit(), end() and run() go through it, and once exitStatus is
 * set the pid is neither waited for nor signalled again. Piped output passes through pending, from
 * which readLine() cuts its lines.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

static_assert (ChildProcess::killSignal == SIGKILL);

// A descriptor of -1 is closed or was never piped. pid keeps its number after the program's end,
// so exitStatus, not pid, tells whether it has ended.
struct ChildProcess::Native
{
    pid_t pid = -1;
    int input = -1; // the write end of the program's standard input
    int output = -1; // the read end of its standard output
    int errors = -1; // the read end of its standard error
};

namespace
{
using Clock = std::chrono::steady_clock;

// Our own entry for a replaced name is left out, so the program never finds two: with DISPLAY set
// to ":7" in extra, our "DISPLAY=:0" is dropped and "DISPLAY=:7" is appended.
std::vector<std::string> environmentWith (const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> result;

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));

        if (extra.count (name) == 0)
            result.push_back (entry);
    }

    for (const auto& [name, value] : extra)
        result.push_back (name + "=" + value);

    return result;
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until execve().
// The closing null is how execve() finds the end of the list.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> result;

    for (auto& s : strings)
        result.push_back (s.data());

    result.push_back (nullptr);
    return result;
}

/** The program a bare name stands for in PATH, as the shell would find it; empty if none. */
std::string findInPath (const std::string& name)
{
    // A name with a slash is a path already and is returned without checking that it exists.
    if (name.find ('/') != std::string::npos)
        return name;

    const char* path = std::getenv ("PATH");
    std::istringstream folders (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;

    while (std::getline (folders, folder, ':'))
    {
        // An empty entry in PATH, as in "/bin::/opt", stands for the current directory.
        const auto candidate = (folder.empty() ? "." : folder) + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

/** Both ends of a pipe, closed on exec; false (and errno) if it could not be made. */
bool makePipe (int (&ends)[2])
{
    return ::pipe2 (ends, O_CLOEXEC) == 0;
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that was given the same number since.
void closeIfOpen (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

// In the child, between fork and exec: async-signal-safe calls only.
void becomeStream (int fd, int target)
{
    if (fd == target)
        ::fcntl (target, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
    else
        ::dup2 (fd, target);
}

/** Appends what the descriptor has; closes it (-1) at its end. */
void readSome (int& fd, std::string& into)
{
    char buffer[4096];
    const auto got = ::read (fd, buffer, sizeof (buffer));

    // After EINTR the descriptor stays open for the caller's loop to try again; other errors are
    // treated as the end.
    if (got > 0)
        into.append (buffer, (size_t) got);
    else if (got == 0 || errno != EINTR)
        closeIfOpen (fd);
}

int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    // Held at 0 because poll() takes a negative time-out as "wait for ever".
    return (int) std::max<long long> (0, left);
}
} // namespace

ChildProcess::ChildProcess() : native (std::make_unique<Native>()) {}

ChildProcess::~ChildProcess()
{
    // Stopped before the pipes close, so the program does not meet broken pipes while it handles
    // SIGTERM.
    stop();
    closePipes();
}

int ChildProcess::getPid() const
{
    return native->pid;
}

void ChildProcess::closePipes()
{
    closeIfOpen (native->input);
    closeIfOpen (native->output);
    closeIfOpen (native->errors);
    pending.clear();
}

bool ChildProcess::start (const std::vector<std::string>& args, const Options& options)
{
    auto& pid = native->pid;

    // isRunning() also collects a program that has ended, so the same object can be started again.
    if (pid > 0 && isRunning())
    {
        error = "already running";
        return false;
    }

    if (args.empty())
    {
        error = "no program given";
        return false;
    }

    auto argStrings = args;

    if (options.searchPath)
        argStrings[0] = findInPath (args[0]);

    if (argStrings[0].empty())
    {
        error = args[0] + " is not in PATH";
        return false;
    }

    // Built before the fork: in a process with several threads the child must not allocate, as
    // another thread may have held the allocator's lock.
    auto envStrings = environmentWith (options.extraEnvironment);
    auto argv = pointersTo (argStrings);
    auto envp = pointersTo (envStrings);

    // Output of an earlier run that was not read yet is lost here. Calls refused above leave it
    // untouched.
    closePipes();
    outputEnded = false;
    logPath = options.logPath;
    int log = -1;

    if (options.output == Stream::log || options.errors == Stream::log)
    {
        // One descriptor serves both streams, and O_APPEND puts each write at the file's current
        // end, whoever else writes there. The copies dup2() makes stay open across the exec though
        // this one does not.
        log = ::open (logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (log < 0)
        {
            error = "cannot open " + logPath + ": " + std::strerror (errno);
            return false;
        }
    }

    // Our ends stay with us; the child's are closed here once it has them.
    int in[2] = { -1, -1 }, out[2] = { -1, -1 }, err[2] = { -1, -1 };
    const auto closeChildEnds = [&]
    {
        for (int* fd : { &log, &in[0], &out[1], &err[1] })
            closeIfOpen (*fd);
    };

    if ((options.pipeInput && ! makePipe (in))
        || (options.output == Stream::pipe && ! makePipe (out))
        || (options.errors == Stream::pipe && ! makePipe (err)))
    {
        // The message is made before the closes below, which could change errno.
        error = std::string ("pipe failed: ") + std::strerror (errno);
        closeChildEnds();

        for (int* fd : { &in[1], &out[0], &err[0] })
            closeIfOpen (*fd);

        return false;
    }

    native->input = in[1];
    native->output = out[0];
    native->errors = err[0];

    // For an inherited stream this gives -1, and the child leaves that descriptor as it got it.
    const auto streamFor = [log] (Stream stream, int pipeEnd)
    { return stream == Stream::log ? log : stream == Stream::pipe ? pipeEnd
                                                                  : -1; };

    const int childOutput = streamFor (options.output, out[1]);
    const int childErrors = streamFor (options.errors, err[1]);
    const int deathSignal = options.signalOnOurEnd;

    // Without this, reap() would report the previous program's status for the new one.
    exitStatus.reset();
    const auto parent = ::getpid();
    pid = ::fork();

    if (pid < 0)
    {
        error = std::string ("fork failed: ") + std::strerror (errno);
        closeChildEnds();
        closePipes();
        return false;
    }

    if (pid == 0)
    {
        // Never outlive a crashed test or benchmark.
        ::prctl (PR_SET_PDEATHSIG, deathSignal);

        // If the starter ended between the fork and prctl(), no signal will come; the changed
        // parent id shows it, and the child leaves.
        if (::getppid() != parent)
            ::_exit (127);

        // Cleared in the child's own descriptor table, so other programs started by the caller do
        // not get these descriptors.
        for (const int fd : options.keepOpen)
            ::fcntl (fd, F_SETFD, 0);

        if (in[0] >= 0)
            becomeStream (in[0], STDIN_FILENO);

        if (childOutput >= 0)
            becomeStream (childOutput, STDOUT_FILENO);

        if (childErrors >= 0)
            becomeStream (childErrors, STDERR_FILENO);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    // While we held the write ends too, reading a pipe would never reach its end.
    closeChildEnds();
    // True means the fork worked. If execve() then fails, that shows later as exit status 127.
    return true;
}

ChildProcess::Result ChildProcess::run (const std::vector<std::string>& args, int timeoutMs)
{
    Result result;
    ChildProcess child;
    Options options;
    options.output = Stream::pipe;
    options.errors = Stream::pipe;

    if (! child.start (args, options))
        return result;

    // Drain both pipes together, so a long help text cannot stall the child.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    // References into native, so that the closing done by readSome() is seen by the loop's
    // condition.
    auto& output = child.native->output;
    auto& errors = child.native->errors;
    int* fds[2] = { &output, &errors };
    std::string* targets[2] = { &result.out, &result.err };

    while (output >= 0 || errors >= 0)
    {
        if (Clock::now() >= deadline)
        {
            child.kill();
            return result;
        }

        // poll() skips negative descriptors, so a pipe already at its end needs no special case.
        pollfd polled[2] = { { output, POLLIN, 0 }, { errors, POLLIN, 0 } };

        if (::poll (polled, 2, millisecondsUntil (deadline)) < 0 && errno != EINTR)
            break;

        // Any event leads to a read, POLLHUP included: the read then returns 0 and closes the
        // descriptor. After EINTR the events are still 0 and nothing is read.
        for (int i = 0; i < 2; ++i)
            if (*fds[i] >= 0 && polled[i].revents != 0)
                readSome (*fds[i], *targets[i]);
    }

    child.reap (true);
    result.exitCode = child.exitStatus.value_or (-1);
    return result;
}

bool ChildProcess::reap (bool block)
{
    const auto pid = native->pid;

    // Once collected, the pid may belong to another process, so it must not be waited for again.
    // Before any start this returns false.
    if (pid <= 0 || exitStatus)
        return exitStatus.has_value();

    int status = 0;
    pid_t got;

    do
        got = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);

    // Exit code 3 is stored as 3, an end by SIGKILL as 128 + 9 = 137. A result of 0 means it still
    // runs, and the status stays unset.
    if (got == pid)
        exitStatus = WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
    else if (got < 0)
        exitStatus = -1; // not our child any more

    return exitStatus.has_value();
}

bool ChildProcess::isRunning()
{
    return native->pid > 0 && ! reap (false);
}

std::optional<int> ChildProcess::waitForExit (int timeoutMs)
{
    if (native->pid <= 0)
        return -1;

    // waitpid() has no time-out, hence the polling. The state is checked before the deadline, so a
    // time-out of 0 still reports a program that has ended.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! reap (false))
    {
        if (Clock::now() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return exitStatus;
}

int ChildProcess::end (int signalNumber, int timeoutMs)
{
    const auto pid = native->pid;

    if (pid <= 0)
        return -1;

    // Signals go out just while the end is uncollected; until then the system keeps the pid
    // reserved, so they cannot hit a stranger.
    if (! reap (false))
    {
        ::kill (pid, signalNumber);

        if (! waitForExit (timeoutMs))
        {
            ::kill (pid, SIGKILL);
            reap (true);
        }
    }

    // Set on each path here: by the first reap(), by waitForExit(), or by the blocking reap()
    // after SIGKILL.
    return *exitStatus;
}

int ChildProcess::stop (int timeoutMs)
{
    return end (SIGTERM, timeoutMs);
}

int ChildProcess::kill()
{
    // With no time allowed, end() looks once more and, if needed, repeats SIGKILL and blocks until
    // the program is collected.
    return end (SIGKILL, 0);
}

std::optional<std::string> ChildProcess::readLine (int timeoutMs)
{
    auto& output = native->output;
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));

    for (;;)
    {
        // Buffered lines go first, without touching the pipe or the deadline. From "a\nb\nc", two
        // calls return "a" and "b"; "c" waits for more output or the end.
        const auto newline = pending.find ('\n');

        if (newline != std::string::npos)
        {
            auto line = pending.substr (0, newline);
            pending.erase (0, newline + 1);
            return line;
        }

        // Also the case when the output was never piped. The unfinished last line is handed out
        // once, and later calls return nullopt.
        if (output < 0)
        {
            outputEnded = true;

            if (pending.empty())
                return std::nullopt;

            auto last = std::move (pending);
            pending.clear();
            return last;
        }

        pollfd polled { output, POLLIN, 0 };
        const auto ready = ::poll (&polled, 1, timeoutMs < 0 ? -1 : millisecondsUntil (deadline));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready == 0)
            return std::nullopt;

        // Either branch returns to the top of the loop, so a closed pipe is dealt with there,
        // together with what is left in pending.
        if (ready < 0)
            closeIfOpen (output);
        else
            readSome (output, pending);
    }
}

bool ChildProcess::writeLine (const std::string& line)
{
    const auto input = native->input;

    if (input < 0)
        return false;

    // A program that has ended would answer the write with SIGPIPE, which ends the caller.
    sigset_t pipeSignal, previous;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

    sigset_t pendingBefore;
    // A SIGPIPE already pending from elsewhere looks the same as ours, so it is noted first and
    // then left in place.
    sigpending (&pendingBefore);

    const auto text = line + "\n";
    size_t written = 0;

    while (written < text.size())
    {
        // A write may take part of the text, so the loop goes on from written. It blocks while the
        // pipe is full.
        const auto result = ::write (input, text.data() + written, text.size() - written);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            break;

        written += (size_t) result;
    }

    // Consumes only the signal this write raised, before the old mask lets it through.
    if (written < text.size() && ! sigismember (&pendingBefore, SIGPIPE))
    {
        const timespec noWait {};
        // The zero time-out returns at once when no signal is pending, as after a write that
        // failed for another reason.
        while (::sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return written == text.size();
}

void ChildProcess::closeInput()
{
    closeIfOpen (native->input);
}
