#pragma once

#include "remote/OscServer.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    corvel --serve: the console link, the mirror and the web remote with no
    window and no display, on a small box beside the console or on the
    console's own machine.

    It prints, for each of the machine's IPv4 addresses, a line that begins
    with the pairing address and gives the pairing code, and the address's QR
    code drawn in the terminal. Pairing by QR code is open for ten minutes
    from the start and after each Enter, which also makes a fresh code and
    fresh addresses and prints them again; the code pairs at any time.
    Ctrl+C (on Windows also Ctrl+Break or closing the console) ends it
    cleanly with status 0. With --osc it serves OSC too, and says where. A
    port in use, or another --serve of the same user, ends it at once with
    one line and status 1.

    Never instantiated; everything here is static.
*/
class HeadlessServer final
{
public:
    HeadlessServer() = delete;

    /** OSC beside the web remote (--osc, --osc-allow). */
    struct Osc final
    {
        bool serve = false;
        int port = OscServer::defaultPort;
        std::vector<OscServer::Network> allowed;
    };
    /** Serves on port until interrupted; consoleHost empty: search the network. Returns the exit status. */
    static int run (int port, const juce::String& consoleHost, int consolePort, const Osc& osc);
};
