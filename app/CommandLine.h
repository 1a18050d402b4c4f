#pragma once

#include "remote/OscServer.h"
#include "remote/RemoteServer.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    What Corvel's command line asks for, read before the window system starts.

    --help and --version are answered at once (exit status 0); an unknown
    option, a stray argument or a malformed value ends the run with a
    one-line message (status 2); --console HOST[:PORT] names the console to
    connect to instead of searching the network for one (a numeric IPv6
    address goes in brackets: [ADDRESS]:PORT); --scale FACTOR sizes the
    window, whatever scale the desktop sets; --list-consoles asks for one
    search of the network, printed, with no window. --remote [PORT] serves
    phones and tablets beside the window from the start; --serve [PORT]
    serves them with no window and no display. --osc [PORT] serves OSC
    (OscServer::defaultPort unless given), with either or alone; each
    --osc-allow NETWORK/BITS lets OSC hear one more network beside loopback.
*/
class CommandLine final
{
public:
    /** TCP port of a console named without one. */
    static constexpr int defaultConsolePort = 6455;

    /** The remote's port when --remote or --serve names none. */
    static constexpr int defaultRemotePort = RemoteServer::defaultPort;

    /** getRemotePort() when neither --remote nor --serve was given. */
    static constexpr int noRemote = -1;

    /** Status of a run ended by a bad command line. */
    static constexpr int usageExitCode = 2;

    /** Status of a start while another Corvel of the same user runs on the same display. */
    static constexpr int alreadyRunningExitCode = 3;

    /** The range of --scale. */
    static constexpr double minScale = 0.5;
    static constexpr double maxScale = 8.0;

    /** Reads argv (argv[0] is the program). */
    static CommandLine parse (int argc, const char* const* argv);

    /** True when Corvel should open its window; false when the run ends here. */
    bool shouldRun() const noexcept { return run; }

    /** The exit status when the run ends here. */
    int getExitCode() const noexcept { return exitCode; }

    /** Text for standard output (help, version), or empty. */
    const juce::String& getOutput() const noexcept { return output; }

    /** The one-line message for standard error, or empty. */
    const juce::String& getError() const noexcept { return error; }

    /** The console given with --console, or empty when Corvel should search. */
    const juce::String& getConsoleHost() const noexcept { return consoleHost; }

    /** The console's TCP port (defaultConsolePort when none was given). */
    int getConsolePort() const noexcept { return consolePort; }

    /** The window's scale given with --scale (1 is one device pixel per
        pixel), or 0 when the desktop's own scale holds. */
    double getScale() const noexcept { return scale; }

    /** True for --list-consoles: list the consoles that answer, then end the run. */
    bool shouldListConsoles() const noexcept { return listConsoles; }

    /** The port to serve phones and tablets on from the start (0: any free port), or noRemote. */
    int getRemotePort() const noexcept { return remotePort; }

    /** True for --serve: serve phones and tablets with no window (getRemotePort() says where). */
    bool shouldServeHeadless() const noexcept { return serveHeadless; }
    /** True for --osc: serve OSC from the start. */
    bool shouldServeOsc() const noexcept { return serveOsc; }

    /** The OSC port (UDP and TCP), given with --osc or the default. */
    int getOscPort() const noexcept { return oscPort; }

    /** The networks given with --osc-allow, in order. */
    const std::vector<OscAllowList::Network>& getOscAllowed() const noexcept { return oscAllowed; }

private:
    CommandLine() = default;

    static CommandLine endWith (int exitCode, const juce::String& output, const juce::String& error);

    bool run = true;
    bool listConsoles = false;
    bool serveHeadless = false;
    int remotePort = noRemote;
    bool serveOsc = false;
    int oscPort = OscServer::defaultPort;
    std::vector<OscAllowList::Network> oscAllowed;
    int exitCode = 0;
    juce::String output, error, consoleHost;
    int consolePort = defaultConsolePort;
    double scale = 0.0;
};
