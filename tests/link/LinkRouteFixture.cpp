// Helper program for interface_routing_test.sh: the client and the consoles
// of the two-interface check. link_route_fixture --help lists the modes.
#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "link/IpAddress.h"
#include "link/LpNet.h"
#include "network/PrivateNetwork.h"
#include "wire/WireFrames.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
int listAddresses()
{
    juce::Array<IpAddress> addresses;
    // The search appends to the list it is given, so the printed order is the order in which
    // addresses were found.
    IpAddress::findAllIpAddresses (addresses);

    for (const auto& address : addresses)
        std::printf ("%s\n", address.toString().toRawUTF8());

    return 0;
}

int runClient (int timeoutMs)
{
    // The link starts looking for a console when it is constructed, so from here on it only has to
    // be watched.
    LpNet link;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // The connection is tested before the deadline, so even a timeout of 0 gets one look at the
    // link.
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

    // getPage() waits for the console's reply and returns false if the link fails meanwhile. Both
    // failures exit with 1 and differ in the printed line.
    if (! link.getPage (&page))
    {
        std::printf ("page query failed\n");
        return 1;
    }

    std::printf ("page %d\n", page);
    return 0;
}

int runConsole (const char* address, int page, int seconds, bool silent)
{
    PollResponder responder;
    TcpListener listener (address);

    // The responder is needed in silent mode too, because it still has to record the polls.
    if (! responder.isOpen() || ! listener.isOpen())
    {
        std::fprintf (stderr, "cannot open UDP port %d or a TCP port on %s\n", LpNet::discoveryPort, address);
        return 2;
    }

    // inet_addr gives network order and discoveryReply takes host order, as in 0x7f000001 for
    // 127.0.0.1. The listener's own port goes into the reply, so the client learns where to
    // connect.
    if (! silent)
        responder.setReplies ({ WireFrames::discoveryReply (ntohl (inet_addr (address)), listener.getPort()) });

    std::printf ("ready\n");

    std::unique_ptr<ScriptedPeer> client;
    WireFrames::Bytes pending;
    size_t pollsPrinted = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

    while (std::chrono::steady_clock::now() < end)
    {
        const auto polls = responder.getPolls();

        // pollsPrinted is kept across rounds, so a poll is printed once although the list is
        // fetched again from its start.
        for (; pollsPrinted < polls.size(); ++pollsPrinted)
        {
            const auto& poll = polls[pollsPrinted];
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (poll.time.time_since_epoch()).count();
            std::printf ("poll %s %lld\n", IpAddress (poll.sourceAddress).toString().toRawUTF8(), (long long) ms);
        }

        if (client == nullptr)
        {
            // One client is served at a time. The wait is 10 ms, so that new polls are printed
            // soon and the end time is noticed.
            client = listener.accept (10);
            continue;
        }

        // Asking only for the bytes that are missing keeps pending at one frame at most, even when
        // the client sends several at once.
        const auto got = client->receive (WireFrames::frameSize - pending.size(), 10);
        pending.insert (pending.end(), got.begin(), got.end());

        // Bytes of a frame that broke off must not be joined to the first frame of the next
        // client.
        if (client->hasEnded())
        {
            client.reset();
            pending.clear();
        }
        else if (pending.size() == WireFrames::frameSize)
        {
            // The kind of frame is in its second byte. Frames other than page queries are read and
            // dropped without a reply.
            if (pending[1] == WireFrames::pageQuery)
                client->send (WireFrames::pageReply (page));

            pending.clear();
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Line buffering sends out "ready" and each poll at once even when stdout is a pipe, where
    // output would otherwise be held back in larger blocks.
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
    // A name without dashes makes this a positional word that may be left out, in which case mode
    // stays empty.
    console->add_option ("silent", mode, "silent: only record the polls, answer none")->check (CLI::IsMember ({ "silent" }));

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // Help ends with 0, and a command line that cannot be parsed ends with 2 whatever code
        // CLI11 chose.
        return app.exit (e) == 0 ? 0 : 2;
    }

    if (client->parsed())
    {
        // The search broadcasts: never outside a private test namespace, where
        // only the script's own veth ends (vA0, vB0, vC0) lead anywhere.
        const auto whyNot = PrivateNetwork::whyNot ([] (const std::string& name, uint32_t)
            { return name == "vA0" || name == "vB0" || name == "vC0"; });

        if (! whyNot.empty())
        {
            std::fprintf (stderr, "client: %s\n", whyNot.c_str());
            // This status differs from the 1 of a failed client and the 2 of a wrong command line,
            // so a caller can tell that the check did not run.
            return 77;
        }

        return runClient (timeoutMs);
    }

    if (console->parsed())
        return runConsole (address.c_str(), page, seconds, mode == "silent");

    // Exactly one subcommand is required, so after the other two this can only be "addresses".
    return listAddresses();
}
