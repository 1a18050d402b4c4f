// corvel-console: a simulated lighting console that Corvel can find and drive.

#include "ConsoleOptions.h"
#include "ConsoleServer.h"
#include "ConsoleShow.h"
#include "Desk.h"
#include "EventLog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
int stopPipe[2] = { -1, -1 };

// Only wakes the event loop; everything else happens on the main thread.
extern "C" void onStopSignal (int signalNumber)
{
    const auto saved = errno;
    const auto byte = (unsigned char) signalNumber;
    [[maybe_unused]] const auto written = ::write (stopPipe[1], &byte, 1);
    errno = saved;
}

bool installStopHandlers()
{
    if (::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;

    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    return sigaction (SIGINT, &action, nullptr) == 0 && sigaction (SIGTERM, &action, nullptr) == 0;
}

// Without a standard input, the first socket opened would become descriptor 0 and be read as the desk.
void keepStandardInputTaken()
{
    if (::fcntl (STDIN_FILENO, F_GETFD) < 0 && errno == EBADF)
        ::open ("/dev/null", O_RDONLY); // takes the lowest free descriptor: 0
}

int usageError (const std::string& message)
{
    std::fprintf (stderr, "corvel-console: %s\nTry 'corvel-console --help' for more information.\n", message.c_str());
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    ConsoleOptions options;
    std::string error;

    switch (options.parse (argc, argv, error))
    {
        case ConsoleOptions::Outcome::showHelp:
            std::fputs (ConsoleOptions::helpText().c_str(), stdout);
            return 0;

        case ConsoleOptions::Outcome::showVersion:
            std::fputs (ConsoleOptions::versionText().c_str(), stdout);
            return 0;

        case ConsoleOptions::Outcome::badArgument:
            return usageError (error);

        case ConsoleOptions::Outcome::run:
            break;
    }

    keepStandardInputTaken();

    // Read in the background of its terminal, the desk's input then fails instead of stopping the console.
    std::signal (SIGTTIN, SIG_IGN);

    ConsoleShow show;
    show.setExclusiveRecalls (options.exclusiveRecalls);

    if (! options.showFile.empty() && ! show.loadNames (options.showFile, error))
        return usageError (error);

    if (! installStopHandlers())
    {
        std::perror ("corvel-console: cannot set up signal handling");
        return 1;
    }

    EventLog log (options.json ? EventLog::Style::json : EventLog::Style::text, options.quiet);
    ConsoleServer server (options, show, log);
    Desk desk (STDIN_FILENO, show, log);

    if (! server.open (error))
    {
        std::fprintf (stderr, "corvel-console: %s\n", error.c_str());
        return 1;
    }

    const auto tcp = std::to_string (server.getTcpPort());
    const auto udp = std::to_string (server.getUdpPort());
    const auto showText = show.isFromFile() ? "show from " + options.showFile : std::string ("demo show");

    log.milestone ((server.isListening() ? "listening on TCP port " + tcp
                                         : "TCP port " + tcp + " refuses connections (--refuse-tcp)")
                       + ", polls on UDP port " + udp + ", " + showText + " ("
                       + std::to_string (ConsoleShow::numPages) + " pages x " + std::to_string (ConsoleShow::recallsPerPage)
                       + " recalls). Ctrl+C stops." + (desk.readsTerminal() ? " Type help for the desk's commands." : ""),
        Json { { "event", "listening" }, { "tcpPort", server.getTcpPort() }, { "udpPort", server.getUdpPort() }, { "tcpOpen", server.isListening() }, { "show", show.isFromFile() ? options.showFile : std::string ("demo") }, { "pid", (int) ::getpid() } });

    desk.start();
    server.run (stopPipe[0], desk);

    unsigned char signalNumber = 0;
    [[maybe_unused]] const auto got = ::read (stopPipe[0], &signalNumber, 1);

    log.milestone ("console stopped",
        Json { { "event", "stopped" }, { "signal", signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM"
                                                                                                               : "none" } });
    return 0;
}
