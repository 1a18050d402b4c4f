// corvel-console: a simulated lighting console that Corvel can find and drive.

#include "ConsoleOptions.h"
#include "ConsolePlatform.h"
#include "ConsoleServer.h"
#include "ConsoleShow.h"
#include "Desk.h"
#include "EventLog.h"

#include <cstdio>
#include <string>

namespace
{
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

    ConsolePlatform::prepareProcess();

    ConsoleShow show;
    show.setExclusiveRecalls (options.exclusiveRecalls);

    if (! options.showFile.empty() && ! show.loadNames (options.showFile, error))
        return usageError (error);

    const auto stop = ConsolePlatform::catchStopRequests (error);

    if (stop == ConsolePlatform::noHandle)
    {
        std::fprintf (stderr, "corvel-console: cannot set up signal handling: %s\n", error.c_str());
        return 1;
    }

    EventLog log (options.json ? EventLog::Style::json : EventLog::Style::text, options.quiet, options.name);
    ConsoleServer server (options, show, log);
    Desk desk (show, log);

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
        Json { { "event", "listening" }, { "tcpPort", server.getTcpPort() }, { "udpPort", server.getUdpPort() }, { "tcpOpen", server.isListening() }, { "show", show.isFromFile() ? options.showFile : std::string ("demo") }, { "pid", ConsolePlatform::getProcessId() } });

    desk.start();
    server.run (stop, desk);

    log.milestone ("console stopped", Json { { "event", "stopped" }, { "signal", ConsolePlatform::takeStopRequest (stop) } });
    return 0;
}
