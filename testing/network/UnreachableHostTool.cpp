// corvel-unreachable-host: makes an UnreachableHost in the network namespace
// it runs in, for a script (scripts/bench.sh) whose Corvel should meet a
// console nobody can reach. Prints the address once it takes SYNs, then holds
// the host until SIGTERM, SIGINT or SIGHUP; the pair goes with it.
//
// Exits non-zero with a message on standard error when the host cannot be
// made (outside the private test network among other reasons).

#include "UnreachableHost.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>

int main (int argc, char** argv)
{
    CLI::App app { "Makes, in this network namespace (the private test network of scripts/in-netns.sh or one made "
                   "inside it), an IPv4 address that takes TCP connection attempts and never answers them: a veth "
                   "pair whose near end is "
                       + std::string (UnreachableHost::interfaceName)
                       + ", and a permanent neighbour entry for the address. Prints the address on standard output "
                         "once it is ready, then holds it until SIGTERM, SIGINT or SIGHUP.",
        "corvel-unreachable-host" };

    std::string logPath = "/dev/null";
    app.add_option ("--log", logPath, "where the ip commands' output goes (default: discarded)");

    CLI11_PARSE (app, argc, argv);

    UnreachableHost host;

    if (! host.create (logPath))
    {
        std::cerr << "corvel-unreachable-host: " << host.getError() << std::endl;
        return 1;
    }

    // Blocked only now: the far end's holder must not inherit a blocked SIGTERM.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGHUP);
    sigprocmask (SIG_BLOCK, &stopSignals, nullptr);

    std::printf ("%s\n", UnreachableHost::address);
    std::fflush (stdout);

    int received = 0;
    sigwait (&stopSignals, &received);
    return 0;
}
