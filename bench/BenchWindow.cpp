// corvel-bench-window: the window-driving part of scripts/bench.sh, on the X
// server named by DISPLAY, with the panel's geometry from its layout.
//
//   corvel-bench-window mapped                 waits (up to 30 s, looking every 5 ms) for
//                                              Corvel's mapped window and prints the time it
//                                              was seen, in seconds since the epoch (as bash's
//                                              EPOCHREALTIME)
//   corvel-bench-window banks COUNT GAP_MS     clicks the function button (the bank
//                                              change) COUNT times, GAP_MS apart
//   corvel-bench-window click-to-paint COUNT [syn-sent|established]
//                                              opens the page picker COUNT times and prints,
//                                              one line each, the milliseconds from a click
//                                              (its release) on the page button until the
//                                              picker's buttons are on the screen, or "lost"
//                                              when they are not within 20 s; closes it each
//                                              time by choosing page 1. With a TCP state, each click
//                                              waits until a socket here is in it (a connect
//                                              attempt under way, or a connection standing)
//
// Exits non-zero with a message when the display or the window is missing.

#include "WindowDriver.h"
#include "ui/PagePickerComponent.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int mappedPollMs = 5;

int fail (const std::string& why)
{
    std::cerr << "corvel-bench-window: " << why << std::endl;
    return 1;
}

void printNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds> (now).count();
    std::printf ("%lld.%06lld\n", (long long) (us / 1000000), (long long) (us % 1000000));
}

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// True while some IPv4 TCP socket of this network namespace is in the state
// (the hexadecimal "st" column of /proc/net/tcp: 01 established, 02 SYN sent).
bool anySocketIn (const std::string& state)
{
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    std::getline (table, line); // the heading

    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, remote, st;

        if (fields >> slot >> local >> remote >> st && st == state)
            return true;
    }

    return false;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const auto start = Clock::now();

    while (! condition())
    {
        if (msSince (start) > timeoutMs)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return true;
}

// Points inside page buttons that are never the current page nor under the
// pointer, away from their labels: the buttons are opaque, so once the picker
// is drawn these pixels show its button colour whatever lies beneath.
std::vector<juce::Point<int>> pickerProbes (const PanelGeometry& panel)
{
    std::vector<juce::Point<int>> probes;

    for (const auto index : { PagePickerComponent::numPages / 2 - 1, PagePickerComponent::numPages - 1 })
    {
        const auto cell = panel.pageCell (index);
        probes.push_back ({ cell.getX() + cell.getWidth() / 6, cell.getCentreY() });
    }

    return probes;
}

std::vector<std::uint32_t> readProbes (const WindowDriver& driver, const std::vector<juce::Point<int>>& probes)
{
    std::vector<std::uint32_t> colours;

    for (const auto& p : probes)
        colours.push_back (driver.pixelAt (p));

    return colours;
}

int clickToPaint (WindowDriver& driver, const PanelGeometry& panel, int count, const std::string& tcpState)
{
    constexpr int watchTimeoutMs = 20000; // the usage text says it too
    constexpr int settleMs = 300;
    constexpr int closeWaitMs = 5000;
    // Often enough to time a paint, seldom enough to leave the X server to Corvel.
    constexpr int probePollMs = 2;
    const auto pageButton = panel.element (LivePanelLayout::pageButton).getCentre();
    const auto closeCell = panel.pageCell (0).getCentre();
    const auto probes = pickerProbes (panel);
    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> jitterMs (0, 400);

    // The colours of an open picker, from one opening that is not timed: what
    // the probes show once they changed and then held still a while.
    const auto closedLook = readProbes (driver, probes);
    driver.quickClick (pageButton);
    auto openLook = closedLook;
    int steadyReads = 0;

    if (! waitFor ([&]
            {
                const auto now = readProbes (driver, probes);
                steadyReads = now != closedLook && now == openLook ? steadyReads + 1 : 0;
                openLook = now;
                return steadyReads >= 5; },
            watchTimeoutMs,
            50))
        return fail ("the page picker did not open");
    const auto pickerShown = [&]
    { return readProbes (driver, probes) == openLook; };

    // A person's click on a page.
    const auto closePicker = [&]
    {
        // Clicks are lost while the window is held, so a few tries, each given a while.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const auto closing = Clock::now();
            driver.click (closeCell);

            if (waitFor ([&]
                    { return ! pickerShown(); },
                    closeWaitMs,
                    5))
            {
                // For the log: a slow close delays the next click, never its figure.
                std::cerr << "picker closed " << msSince (closing) << " ms after choosing page 1" << std::endl;
                std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
                return true;
            }
        }

        return false;
    };

    int redone = 0;

    for (int i = 0; i < count; ++i)
    {
        if (pickerShown() && ! closePicker())
            return fail ("the page picker did not close");

        // Clicks land at a random point of an attempt or a refresh, not its start.
        for (;;)
        {
            if (! tcpState.empty() && ! waitFor ([&]
                    { return anySocketIn (tcpState); },
                    watchTimeoutMs,
                    2))
                return fail ("no TCP socket in state " + tcpState);

            std::this_thread::sleep_for (std::chrono::milliseconds (jitterMs (random)));

            // A click lost earlier may still open a picker late: close it, it is not this click's.
            if (pickerShown())
            {
                if (! closePicker())
                    return fail ("the page picker did not close");

                continue;
            }

            if (tcpState.empty() || anySocketIn (tcpState))
                break;
        }

        // Timed from the release, where a button acts, as a person clicks.
        driver.click (pageButton);
        const auto clicked = Clock::now();

        // On the screen already at the release, the picker came from a lost
        // click: this one cannot be timed, so it is done again.
        if (pickerShown() && redone++ < count)
        {
            std::cerr << "a late picker was on the screen at the release; the click is done again" << std::endl;
            --i;
            continue;
        }

        if (waitFor (pickerShown, watchTimeoutMs, probePollMs))
            std::printf ("%.1f\n", msSince (clicked));
        else
            std::printf ("lost\n");

        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
    }

    if (pickerShown() && ! closePicker())
        return fail ("the page picker did not close");

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* display = std::getenv ("DISPLAY");

    const bool clicking = mode == "click-to-paint" && (argc == 3 || argc == 4);

    if ((mode != "mapped" || argc != 2) && (mode != "banks" || argc != 4) && ! clicking)
        return fail ("usage: corvel-bench-window mapped | banks COUNT GAP_MS | click-to-paint COUNT [syn-sent|established]");

    std::string tcpState;

    if (clicking && argc == 4)
    {
        const std::string state = argv[3];

        if (state != "syn-sent" && state != "established")
            return fail ("unknown TCP state " + state);

        tcpState = state == "syn-sent" ? "02" : "01";
    }

    if (display == nullptr)
        return fail ("DISPLAY is not set");

    WindowDriver driver (display);

    if (! driver.isConnected())
        return fail (std::string ("cannot connect to ") + display);

    if (! driver.waitForWindow (WindowDriver::corvelTitle, WindowDriver::defaultTimeoutMs, mappedPollMs))
        return fail ("no mapped Corvel window");

    if (mode == "mapped")
    {
        printNow();
        return 0;
    }

    const auto panel = driver.getPanel();

    if (! panel)
        return fail ("the Corvel window has gone");

    const auto count = std::atoi (argv[2]);

    if (clicking)
        return clickToPaint (driver, *panel, count, tcpState);

    const auto gap = std::chrono::milliseconds (std::atoi (argv[3]));
    const auto button = panel->element (LivePanelLayout::functionButton).getCentre();

    driver.moveTo (button);

    for (int i = 0; i < count; ++i)
    {
        driver.quickClick (button);
        std::this_thread::sleep_for (gap);
    }

    return 0;
}
