#pragma once

#include "window/CorvelLauncher.h"

#include <juce_core/juce_core.h>

#include <string>

/**
    Corvel.exe, the Windows build, under Wine for the real-window tests: run
    by scripts/wine-run.sh in a Wine prefix of the test binary's own, made on
    first use and kept for the tests after.

    Wine makes a program's windows and sockets through one server process a
    prefix, which lingers a moment after the prefix's last program. A server
    left over from the test before would still hold that test's X display
    (or, from another run, another network namespace), so a test starts
    Corvel.exe only once the prefix has no server, and waits for its server
    to go after it.
*/
namespace WineCorvel
{
/** Deadline for Wine's server to go once its programs have ended: long, for a slow shared machine. */
constexpr int serverEndTimeoutMs = 60000;

/** Deadline for making a new prefix (Wine's own set-up, wineboot). */
constexpr int prefixTimeoutMs = 300000;

/** Corvel.exe of the Windows build tree the tests were configured with (CORVEL_WINDOWS_BUILD). */
juce::File executable();

/** How a CorvelSession starts Corvel.exe in the prefix. */
CorvelLauncher launcher (const juce::File& prefix);

/** Empty when Corvel.exe and Wine are there and the prefix is ready for a
    test: made now if new (Wine's output in wineLog), and no server left
    from before. Otherwise what is missing and how to get it.
*/
std::string prepare (const juce::File& prefix, const juce::File& wineLog);

/** Waits until no Wine server serves the prefix; false at the deadline. */
bool waitForNoServer (const juce::File& prefix, int timeoutMs = serverEndTimeoutMs);

/** The process id of a Wine server serving the prefix, or -1 when none does. */
int findServer (const juce::File& prefix);
} // namespace WineCorvel
