#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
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

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> result;

    for (auto& s : strings)
        result.push_back (s.data());

    result.push_back (nullptr);
    return result;
}
} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start (const std::vector<std::string>& args,
    const std::map<std::string, std::string>& extraEnvironment,
    const std::string& logFile,
    const std::vector<int>& keepOpen)
{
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
    auto envStrings = environmentWith (extraEnvironment);
    auto argv = pointersTo (argStrings);
    auto envp = pointersTo (envStrings);

    logPath = logFile;
    const int log = ::open (logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (log < 0)
    {
        error = "cannot open " + logPath + ": " + std::strerror (errno);
        return false;
    }

    exitStatus.reset();
    const auto parent = ::getpid();
    pid = ::fork();

    if (pid < 0)
    {
        error = std::string ("fork failed: ") + std::strerror (errno);
        ::close (log);
        return false;
    }

    if (pid == 0)
    {
        // Never outlive a crashed test.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (::getppid() != parent)
            ::_exit (127);

        for (const int fd : keepOpen)
            ::fcntl (fd, F_SETFD, 0);

        ::dup2 (log, STDOUT_FILENO);
        ::dup2 (log, STDERR_FILENO);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (log);
    return true;
}

bool ChildProcess::reap (bool block)
{
    if (pid <= 0 || exitStatus)
        return exitStatus.has_value();

    int status = 0;
    pid_t got;

    do
        got = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);

    if (got == pid)
        exitStatus = WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
    else if (got < 0)
        exitStatus = -1; // not our child any more

    return exitStatus.has_value();
}

bool ChildProcess::isRunning()
{
    return pid > 0 && ! reap (false);
}

std::optional<int> ChildProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! reap (false))
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return exitStatus;
}

int ChildProcess::stop (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    if (! reap (false))
    {
        ::kill (pid, SIGTERM);

        if (! waitForExit (timeoutMs))
        {
            ::kill (pid, SIGKILL);
            reap (true);
        }
    }

    return *exitStatus;
}

std::string ChildProcess::readLog() const
{
    if (logPath.empty())
        return {};

    std::ifstream in (logPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
