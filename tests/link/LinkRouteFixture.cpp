// Helper program for interface_routing_test.sh: the client and the consoles
// of the two-interface check. link_route_fixture --help lists the modes.
#include "link/IpAddress.h"
#include "link/LpNet.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
int listAddresses()
{
    juce::Array<IpAddress> addresses;
    IpAddress::findAllIpAddresses (addresses);

    for (const auto& address : addresses)
        std::printf ("%s\n", address.toString().toRawUTF8());

    return 0;
}

int runClient (int timeoutMs)
{
    LpNet link;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! link.isConnected())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::printf ("not connected\n");
            return 1;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    int page = -1;

    if (! link.getPage (&page))
    {
        std::printf ("page query failed\n");
        return 1;
    }

    std::printf ("page %d\n", page);
    return 0;
}

int openSocket (int type, const char* address, int port)
{
    const int handle = ::socket (AF_INET, type, 0);
    const int on = 1;
    setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr (address);
    local.sin_port = htons ((uint16_t) port);

    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        std::perror ("bind");
        std::exit (2);
    }

    return handle;
}

int runConsole (const char* address, int page, int seconds, bool silent)
{
    static const unsigned char poll[] = { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0, 0x40, 0x00, 0x00, 0x01 };

    const int udp = openSocket (SOCK_DGRAM, "0.0.0.0", LpNet::discoveryPort);
    const int listener = openSocket (SOCK_STREAM, address, 0);
    ::listen (listener, 4);

    sockaddr_in bound {};
    socklen_t boundLength = sizeof (bound);
    getsockname (listener, reinterpret_cast<sockaddr*> (&bound), &boundLength);
    const juce::uint32 consoleAddress = ntohl (inet_addr (address));
    const int consolePort = ntohs (bound.sin_port);

    const unsigned char reply[] = { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0, 0x41, 0x00, 0x00, 0x01, (unsigned char) (consoleAddress >> 24), (unsigned char) (consoleAddress >> 16), (unsigned char) (consoleAddress >> 8), (unsigned char) consoleAddress, (unsigned char) (consolePort >> 8), (unsigned char) consolePort, 0x00, 0x00 };

    std::printf ("ready\n");
    std::fflush (stdout);

    int client = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

    while (std::chrono::steady_clock::now() < end)
    {
        pollfd entries[] = { { udp, POLLIN, 0 }, { listener, POLLIN, 0 }, { client, POLLIN, 0 } };

        if (::poll (entries, client >= 0 ? 3 : 2, 50) <= 0)
            continue;

        if (entries[0].revents != 0)
        {
            unsigned char buffer[1024];
            sockaddr_in sender {};
            socklen_t senderLength = sizeof (sender);
            const auto got = ::recvfrom (udp, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength);

            if (got == (ssize_t) sizeof (poll) && std::memcmp (buffer, poll, sizeof (poll)) == 0)
            {
                const auto now = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
                std::printf ("poll %s %lld\n", inet_ntoa (sender.sin_addr), (long long) now);
                std::fflush (stdout);

                if (! silent)
                    ::sendto (udp, reply, sizeof (reply), 0, reinterpret_cast<sockaddr*> (&sender), senderLength);
            }
        }

        if (entries[1].revents != 0 && client < 0)
            client = ::accept (listener, nullptr, nullptr);

        if (client >= 0 && entries[2].revents != 0)
        {
            unsigned char frame[6];

            if (::recv (client, frame, sizeof (frame), MSG_WAITALL) != (ssize_t) sizeof (frame))
            {
                ::close (client);
                client = -1;
            }
            else if (frame[1] == 0x13)
            {
                const unsigned char pageReply[] = { 0x13, (unsigned char) (page >> 8), (unsigned char) page };
                ::send (client, pageReply, sizeof (pageReply), MSG_NOSIGNAL);
            }
        }
    }

    if (client >= 0)
        ::close (client);

    ::close (listener);
    ::close (udp);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    CLI::App app { "Helper of interface_routing_test.sh.", "link_route_fixture" };
    app.require_subcommand (1);

    app.add_subcommand ("addresses", "print the local IPv4 addresses, in list order");

    int timeoutMs = 0;
    auto* client = app.add_subcommand ("client", "run an LpNet until it connects, then print \"page N\"");
    client->add_option ("TIMEOUT_MS", timeoutMs, "give up after this long")->required()->check (CLI::NonNegativeNumber);

    std::string address, mode;
    int page = 0, seconds = 0;
    auto* console = app.add_subcommand ("console",
        "answer polls on the discovery port (print \"poll FROM MS\" for each, MS on the shared monotonic clock) "
        "and serve page queries on ADDRESS for SECONDS");
    console->add_option ("ADDRESS", address, "where to serve page queries")->required();
    console->add_option ("PAGE", page, "the page to report")->required();
    console->add_option ("SECONDS", seconds, "how long to run")->required()->check (CLI::NonNegativeNumber);
    console->add_option ("silent", mode, "silent: only record the polls, answer none")->check (CLI::IsMember ({ "silent" }));

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        return app.exit (e) == 0 ? 0 : 2;
    }

    if (client->parsed())
    {
        // The search broadcasts: never outside a private test namespace.
        const char* marker = std::getenv ("CORVEL_PRIVATE_NETNS");

        if (marker == nullptr || std::strcmp (marker, "1") != 0)
        {
            std::fprintf (stderr, "client runs only inside scripts/in-netns.sh\n");
            return 77;
        }

        return runClient (timeoutMs);
    }

    if (console->parsed())
        return runConsole (address.c_str(), page, seconds, mode == "silent");

    return listAddresses();
}
