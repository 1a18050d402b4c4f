// corvel-window: the window driver for scripts (scripts/bench.sh,
// scripts/check-package.sh). `run` gives a program a private X server for its
// whole life; the other commands drive a window on the server named by
// DISPLAY, found by its title, with the frame's geometry from PanelGeometry,
// and type on it.
//
// corvel-window --help lists the commands. Each exits non-zero with a message
// on standard error when the display or the window is missing.

#include "TestIsolation.h"
#include "WindowDriver.h"
#include "XvfbServer.h"
#include "process/ChildProcess.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the C++ headers.
#include <X11/Xlib.h>

namespace
{
int fail (const std::string& why)
{
    std::cerr << "corvel-window: " << why << std::endl;
    return 1;
}

// Seconds since the epoch, as bash's EPOCHREALTIME, to time a start against.
void printNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    std::printf ("%.6f\n", std::chrono::duration<double> (sinceEpoch).count());
}

pid_t runningProgram = -1;

void passOn (int signal)
{
    if (runningProgram > 0)
        ::kill (runningProgram, signal);
}

// Starts Xvfb, runs the program with DISPLAY naming it, stops Xvfb once the
// program has ended; the program's exit status (128 + N for signal N).
int runWithServer (const std::string& logPath, const std::vector<std::string>& command)
{
    // Only the private network: what runs on the server here is Corvel, which polls every interface.
    const auto why = TestIsolation::whyNotPrivateNetwork();

    if (! why.empty())
        return fail (why);

    XvfbServer server;

    if (! server.start (logPath))
        return fail ("Xvfb did not start: " + server.getError() + " (see " + logPath + ")");

    ChildProcess program;
    ChildProcess::Options options;
    options.extraEnvironment = { { "DISPLAY", server.getDisplayName() } };
    options.output = ChildProcess::Stream::inherit;
    options.errors = ChildProcess::Stream::inherit;
    options.searchPath = true;
    options.signalOnOurEnd = SIGTERM;

    if (! program.start (command, options))
        return fail ("cannot run " + command.front() + ": " + program.getError());

    // A stop for this tool is one for the program, which then ends the way it chooses.
    runningProgram = program.getPid();
    struct sigaction forward
    {
    };
    forward.sa_handler = passOn;
    sigemptyset (&forward.sa_mask);

    for (const int s : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction (s, &forward, nullptr);

    std::optional<int> status;

    while (! (status = program.waitForExit (1000)))
    {
    }

    runningProgram = -1;
    server.stop();
    return *status;
}
} // namespace

int main (int argc, char** argv)
{
    CLI::App app { "Drives a window on a private X server for a script: `run` starts Xvfb for a program's whole "
                   "life; the other commands find a mapped window on the server named by DISPLAY by its title.",
        "corvel-window" };
    app.require_subcommand (1);

    std::string title = WindowDriver::corvelTitle;
    bool titleStart = false;
    int timeoutS = WindowDriver::defaultTimeoutMs / 1000;
    app.add_option ("--title", title, "the window's title (default: " + title + ")");
    app.add_flag ("--title-start", titleStart, "the title only begins with --title");
    app.add_option ("--timeout", timeoutS, "seconds to wait for the window (default: " + std::to_string (timeoutS) + ")")
        ->check (CLI::PositiveNumber);

    std::string logPath = "/dev/null";
    std::vector<std::string> command;
    auto* run = app.add_subcommand ("run", "starts Xvfb (1600 x 1200, no TCP, the first free display from :90), runs "
                                           "PROGRAM with DISPLAY set to it, stops Xvfb when PROGRAM ends and exits with "
                                           "its status. Refuses outside the private test network (scripts/in-netns.sh)");
    run->add_option ("--log", logPath, "where Xvfb's output goes (default: discarded)");
    run->add_option ("PROGRAM", command, "the program and its arguments (after --)")->required();

    app.add_subcommand ("mapped", "waits for the mapped window, looking every 5 ms, and prints the time it was seen "
                                  "(seconds since the epoch, as bash's EPOCHREALTIME)");
    app.add_subcommand ("wait", "waits for the mapped window and prints its id and outer bounds: ID X Y WIDTH HEIGHT");
    app.add_subcommand ("close", "clicks the close button of the window's title bar, as a person does");

    std::string keyName;
    auto* key = app.add_subcommand ("key", "gives the window the keyboard focus and presses KEY, an X key name "
                                           "(Return, Tab, space, a), as a person types it");
    key->add_option ("KEY", keyName)->required();

    std::string screenshotPath;
    auto* screenshot = app.add_subcommand ("screenshot", "saves the window, frame included, as a PNG");
    screenshot->add_option ("FILE", screenshotPath)->required();

    int pointerX = 0, pointerY = 0;
    auto* pointer = app.add_subcommand ("pointer", "moves the pointer to X Y on the screen (no window needed)");
    pointer->add_option ("X", pointerX)->required()->check (CLI::NonNegativeNumber);
    pointer->add_option ("Y", pointerY)->required()->check (CLI::NonNegativeNumber);

    CLI11_PARSE (app, argc, argv);

    if (run->parsed())
        return runWithServer (logPath, command);

    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        return fail ("DISPLAY is not set (corvel-window run starts a server and sets it)");

    WindowDriver driver (display);

    if (! driver.isConnected())
        return fail (std::string ("cannot connect to ") + display);

    if (pointer->parsed())
    {
        driver.moveTo ({ pointerX, pointerY });
        return 0;
    }

    const auto mode = app.get_subcommands().front()->get_name();
    const auto match = titleStart ? WindowDriver::TitleMatch::start : WindowDriver::TitleMatch::whole;
    constexpr int mappedPollMs = 5;

    if (! driver.waitForWindow (title, timeoutS * 1000, mode == "mapped" ? mappedPollMs : 50, match))
        return fail ("no mapped window titled \"" + title + "\"" + (titleStart ? "..." : "") + " within " + std::to_string (timeoutS) + " s");

    if (mode == "mapped")
    {
        printNow();
        return 0;
    }

    const auto bounds = driver.getGeometry();

    if (! bounds)
        return fail ("the window has gone");

    if (mode == "wait")
    {
        std::printf ("%lu %d %d %d %d\n", driver.getWindow(), bounds->getX(), bounds->getY(), bounds->getWidth(), bounds->getHeight());
        return 0;
    }

    if (mode == "close")
        return driver.clickCloseButton() ? 0 : fail ("the window has gone");

    if (mode == "key")
    {
        const auto symbol = XStringToKeysym (keyName.c_str());

        if (symbol == NoSymbol)
            return fail ("no X key is named \"" + keyName + "\"");

        driver.focusWindow();
        return driver.pressKey (symbol) ? 0 : fail ("the key " + keyName + " is not on the keyboard");
    }

    return driver.saveScreenshot (juce::File::getCurrentWorkingDirectory().getChildFile (screenshotPath))
               ? 0
               : fail ("cannot save the screenshot as " + screenshotPath);
}
