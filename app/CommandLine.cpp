#include "CommandLine.h"

#include "CorvelVersion.h"
#include "ui/PanelKeys.h"

#include <CLI/CLI.hpp>

namespace
{
juce::String keyHelp()
{
    juce::StringArray tileKeys;
    juce::String text ("Keys (while the window has the focus):\n");

    for (const auto& binding : PanelKeys::getBindings())
        if (binding.action == PanelKeys::Action::recallTile)
            tileKeys.add (binding.keyName);

    text << "  " << tileKeys.joinIntoString (" ").paddedRight (' ', 24)
         << "the twelve recall tiles, left to right and top to bottom\n";

    for (const auto& binding : PanelKeys::getBindings())
        if (binding.action != PanelKeys::Action::recallTile)
            text << "  " << binding.keyName.paddedRight (' ', 24) << binding.description << "\n";

    // JUCE's own keys, which every button answers (the grand master's take no focus).
    text << "  " << juce::String ("Tab / Shift+Tab").paddedRight (' ', 24) << "the focus to the next / previous button\n"
         << "  " << juce::String ("Return").paddedRight (' ', 24) << "press the button with the focus\n";
    return text;
}

// HOST, HOST:PORT, [ADDRESS] or [ADDRESS]:PORT (brackets for a numeric IPv6 address);
// false when the host is empty or the port is not a number from 1 to 65535.
bool splitConsoleAddress (const juce::String& text, juce::String& host, juce::String& portText)
{
    if (text.startsWithChar ('['))
    {
        host = text.substring (1).upToFirstOccurrenceOf ("]", false, false);
        const auto rest = text.fromFirstOccurrenceOf ("]", false, false);

        // Without a closing bracket rest is empty, just as it is for a plain [ADDRESS], so the
        // bracket has to be looked for separately. "[::1]:7000" passes and gives host "::1" and
        // port text "7000".
        if (! text.containsChar (']') || (rest.isNotEmpty() && ! rest.startsWithChar (':')))
            return false;

        portText = rest.isEmpty() ? juce::String() : rest.substring (1);
        return host.isNotEmpty() && (rest.isEmpty() || portText.isNotEmpty());
    }

    host = text.upToFirstOccurrenceOf (":", false, false);
    portText = text.containsChar (':') ? text.fromFirstOccurrenceOf (":", false, false) : juce::String();
    // An IPv6 address without brackets is refused here: "fe80::1" splits into "fe80" and ":1", and
    // the second colon gives it away. "desk:" fails too, since a colon must be followed by a port.
    return host.isNotEmpty() && ! portText.containsChar (':') && (! text.containsChar (':') || portText.isNotEmpty());
}

bool parsePort (const juce::String& portText, int& port, int defaultPort = CommandLine::defaultConsolePort, int lowest = 1)
{
    if (portText.isEmpty())
    {
        port = defaultPort;
        return true;
    }

    if (! portText.containsOnly ("0123456789") || portText.length() > 5)
        return false;

    port = portText.getIntValue();
    return port >= lowest && port <= 65535;
}
} // namespace

CommandLine CommandLine::endWith (int code, const juce::String& out, const juce::String& err)
{
    CommandLine result;
    result.run = false;
    result.exitCode = code;
    result.output = out;
    result.error = err;
    return result;
}

CommandLine CommandLine::parse (int argc, const char* const* argv)
{
    const juce::String name (CorvelVersion::appName);
    const auto nameAndVersion = name + " " + CorvelVersion::appVersion;

    CLI::App app (juce::String (nameAndVersion + ", a desktop remote for a DMX lighting console.").toStdString(),
        name.toLowerCase().toStdString());
    app.set_version_flag ("--version", nameAndVersion.toStdString(), "Print the name and version and exit");

    std::string console;
    app.add_option ("--console", console, "Connect to the console at HOST (TCP port PORT, " + std::to_string (defaultConsolePort) + " by default) instead of searching the local network, and reconnect there when the link breaks")
        ->type_name ("HOST[:PORT]");

    std::string scale;
    app.add_option ("--scale", scale, "Draw the window FACTOR times its size (" + juce::String (CommandLine::minScale).toStdString() + " to " + juce::String (CommandLine::maxScale).toStdString() + ", e.g. 2 on a screen of twice the usual density), whatever scale the desktop sets. Without it Corvel takes the desktop's: on Linux from XSETTINGS, else GDK_SCALE, else the X resource Xft.dpi / 96")
        ->type_name ("FACTOR");

    bool listConsoles = false;
    app.add_flag ("--list-consoles", listConsoles, "Poll the local network once on every interface, print each console that answers (its address and port, and the local address it answered on) and exit: with 1 if none answered. Needs no display")
        ->excludes ("--console");

    const auto remoteDefault = std::to_string (defaultRemotePort);
    std::string remotePort, servePort;
    auto* remote = app.add_option ("--remote", remotePort, "Serve the panel to phones and tablets on the local network from the start, on TCP port PORT (" + remoteDefault + " by default; 0 picks a free one), beside the window (R shows how to pair)")
                       ->expected (0, 1)
                       ->type_name ("[PORT]");
    auto* serve = app.add_option ("--serve", servePort, "Serve the panel to phones and tablets with no window and no display, on TCP port PORT (" + remoteDefault + " by default; 0 picks a free one): prints each pairing address with its QR code and the pairing code; pairing by QR code is open for 10 minutes, and Enter opens it again with a fresh code; Ctrl+C ends it. One per user")
                      ->expected (0, 1)
                      ->type_name ("[PORT]")
                      ->excludes (remote)
                      ->excludes ("--list-consoles");

    std::string oscPort;
    const auto* oscOption = app.add_option ("--osc", oscPort, "Serve OSC on PORT (" + std::to_string (OscServer::defaultPort) + " by default; 0 picks a free one), over UDP and TCP (SLIP or size-prefixed), to show-control tools on this computer and on the networks given with --osc-allow")
                                ->expected (0, 1)
                                ->type_name ("[PORT]");

    std::vector<std::string> oscAllow;
    app.add_option ("--osc-allow", oscAllow, "Let OSC hear senders on NETWORK/BITS (e.g. 192.168.1.0/24) beside loopback; repeatable. Datagrams and connections from elsewhere are dropped and counted")
        ->type_name ("NETWORK/BITS");

    app.footer (keyHelp().toStdString());

    // The parser reports through exceptions; they end here as results.
    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        return endWith (0, app.help(), {});
    }
    catch (const CLI::CallForVersion&)
    {
        return endWith (0, nameAndVersion + "\n", {});
    }
    catch (const CLI::ParseError& e)
    {
        return endWith (usageExitCode, {}, name.toLowerCase() + ": " + e.what() + " (see --help)\n");
    }

    CommandLine result;
    result.listConsoles = listConsoles;

    juce::String portText;

    if (! scale.empty())
    {
        const juce::String scaleText (scale);
        result.scale = scaleText.getDoubleValue();

        if (! scaleText.containsOnly ("0123456789.") || scaleText.indexOfChar ('.') != scaleText.lastIndexOfChar ('.')
            || ! (result.scale >= minScale && result.scale <= maxScale))
            return endWith (usageExitCode,
                {},
                name.toLowerCase() + ": --scale wants a number from " + juce::String (minScale) + " to " + juce::String (maxScale) + ", not \"" + scaleText + "\"\n");
    }

    if (! console.empty()
        && ! (splitConsoleAddress (console, result.consoleHost, portText) && parsePort (portText, result.consolePort)))
        return endWith (usageExitCode,
            {},
            name.toLowerCase() + ": --console wants HOST or HOST:PORT (IPv6: [ADDRESS]:PORT) with a port from 1 to 65535, not \"" + juce::String (console)
                + "\"\n");

    const bool serving = serve->count() > 0;

    if (serving || remote->count() > 0)
    {
        const auto& text = serving ? servePort : remotePort;

        if (! parsePort (text, result.remotePort, defaultRemotePort, 0))
            return endWith (usageExitCode,
                {},
                name.toLowerCase() + ": " + (serving ? "--serve" : "--remote") + " wants a port from 0 to 65535, not \"" + juce::String (text) + "\"\n");

        result.serveHeadless = serving;
    }

    result.serveOsc = oscOption->count() > 0;

    if (! parsePort (oscPort, result.oscPort, OscServer::defaultPort, 0))
        return endWith (usageExitCode, {}, name.toLowerCase() + ": --osc wants a port from 0 to 65535, not \"" + juce::String (oscPort) + "\"\n");

    for (const auto& text : oscAllow)
    {
        const auto network = OscAllowList::Network::parse (text);

        if (! network)
            return endWith (usageExitCode, {}, name.toLowerCase() + ": --osc-allow wants NETWORK/BITS such as 192.168.1.0/24, not \"" + juce::String (text) + "\"\n");

        result.oscAllowed.push_back (*network);
    }

    return result;
}
