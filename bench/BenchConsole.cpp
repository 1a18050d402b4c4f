#include "BenchConsole.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

BenchConsole::~BenchConsole()
{
    stop();
}

bool BenchConsole::start (const std::string& consolePath,
    const std::vector<std::string>& args,
    const std::vector<std::string>& prefix)
{
    std::vector<std::string> all (prefix);
    all.push_back (consolePath);
    all.insert (all.end(), args.begin(), args.end());
    all.push_back ("--json");

    std::vector<char*> argv;

    for (auto& a : all)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    int pipeEnds[2];
    int deskEnds[2];

    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;

    if (::pipe2 (deskEnds, O_CLOEXEC) != 0)
    {
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        return false;
    }

    pid = ::fork();

    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM); // never outlive a crashed benchmark
        ::dup2 (pipeEnds[1], STDOUT_FILENO);
        ::dup2 (deskEnds[0], STDIN_FILENO);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (pipeEnds[1]);
    ::close (deskEnds[0]);
    output = pipeEnds[0];
    input = deskEnds[1];

    if (pid < 0)
        return false;

    std::string line;

    while (readLine (line, 30000))
    {
        if (line.find ("\"event\":\"listening\"") == std::string::npos)
            continue;

        const auto at = line.find ("\"tcpPort\":");
        tcpPort = at == std::string::npos ? 0 : std::atoi (line.c_str() + at + 10);
        return tcpPort > 0;
    }

    return false;
}

bool BenchConsole::waitForLine (const char* text, int timeoutMs)
{
    std::string line;

    while (readLine (line, timeoutMs))
        if (line.find (text) != std::string::npos)
            return true;

    return false;
}

bool BenchConsole::writeLine (const std::string& line)
{
    const auto text = line + "\n";

    for (size_t written = 0; written < text.size();)
    {
        const auto n = ::write (input, text.data() + written, text.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        written += (size_t) n;
    }

    return true;
}

bool BenchConsole::readLine (std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        const auto end = pending.find ('\n');

        if (end != std::string::npos)
        {
            line.assign (pending, 0, end);
            pending.erase (0, end + 1);
            return true;
        }

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd p { output, POLLIN, 0 };

        if (output < 0 || left < 0 || ::poll (&p, 1, (int) left) <= 0)
            return false;

        char chunk[4096];
        const auto got = ::read (output, chunk, sizeof (chunk));

        if (got <= 0)
            return false;

        pending.append (chunk, (size_t) got);
    }
}

void BenchConsole::stop()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
    }

    for (int* handle : { &output, &input })
    {
        if (*handle >= 0)
            ::close (*handle);

        *handle = -1;
    }
}
