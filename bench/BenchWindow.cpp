// corvel-bench-window: the window-driving part of scripts/bench.sh, on the X
// server named by DISPLAY, with the panel's geometry from its layout.
//
//   corvel-bench-window mapped                 waits (up to 30 s, looking every 5 ms) for
//                                              Corvel's mapped window and prints the time it
//                                              was seen, in seconds since the epoch (as bash's
//                                              EPOCHREALTIME)
//   corvel-bench-window banks COUNT GAP_MS     clicks the function button (the bank
//                                              change) COUNT times, GAP_MS apart
//
// Exits non-zero with a message when the display or the window is missing.

#include "WindowDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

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
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* display = std::getenv ("DISPLAY");

    if ((mode != "mapped" || argc != 2) && (mode != "banks" || argc != 4))
        return fail ("usage: corvel-bench-window mapped | banks COUNT GAP_MS");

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
