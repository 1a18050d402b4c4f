/*
 * Gets a Wine prefix ready for a test that runs Corvel.exe, and finds out whether a Wine server
 * still serves it. prepare() looks for the program, then for a Wine that runs, then waits for an
 * old server to go, and only then makes the prefix if it is not set up. Failures travel as strings
 * in which empty means success, so the first reason met is what the test shows. Servers are
 * recognised in /proc by their working folder. Nothing is remembered between calls: the state is
 * in the prefix folder and the process table.
 */
#include "WineCorvel.h"

#include "network/TestNetwork.h"
#include "process/ChildProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef CORVEL_WINDOWS_BUILD
#error "CORVEL_WINDOWS_BUILD must name the Windows build tree"
#endif

#ifndef CORVEL_WINE_RUN
#error "CORVEL_WINE_RUN must name scripts/wine-run.sh"
#endif

namespace WineCorvel
{
namespace
{
    // scripts/wine-run.sh takes its prefix from here, and exits with this status when it finds no Wine.
    constexpr const char* prefixVariable = "CORVEL_WINEPREFIX";
    constexpr int noWineStatus = 127;

    constexpr int versionTimeoutMs = 60000;
    constexpr int pollMs = 100;

    // Empty when the link cannot be read, for instance because the process has ended since /proc
    // was listed. readlink adds no terminating null, so the length it returns bounds the string.
    std::string readLink (const std::string& path)
    {
        char target[4096];
        const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
        return length > 0 ? std::string (target, (size_t) length) : std::string();
    }

    // A Wine server works in a folder named after its prefix's device and inode.
    std::string serverFolderName (const juce::File& prefix)
    {
        struct stat info;

        // Fails while the prefix does not exist. The empty name makes findServer() return -1, so a
        // prefix not made yet counts as having no server.
        if (::stat (prefix.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        // Both numbers are in hex without leading zeros: device 0x801 and inode 0x2a give
        // "server-801-2a".
        return juce::String::formatted ("server-%llx-%llx", (unsigned long long) info.st_dev, (unsigned long long) info.st_ino).toStdString();
    }

    std::string whyNoWine()
    {
        const auto result = ChildProcess::run ({ CORVEL_WINE_RUN, "--version" }, versionTimeoutMs);

        if (result.exitCode == 0)
            return {};

        // Trimmed, so that output of nothing but white space counts as silence and the hint below
        // takes its place.
        const auto said = juce::String (result.err + result.out).trim().toStdString();

        if (result.exitCode == noWineStatus)
            return "no Wine to run Corvel.exe: " + (said.empty() ? std::string ("scripts/install-deps.sh --windows installs it") : said);

        return "Wine does not run (" CORVEL_WINE_RUN " --version ended with " + std::to_string (result.exitCode) + ": " + said + ")";
    }

    // Wine writes the stamp once it has set a prefix up, so a set-up cut short is done again.
    bool isMade (const juce::File& prefix)
    {
        return prefix.getChildFile (".update-timestamp").existsAsFile();
    }

    std::string make (const juce::File& prefix, const juce::File& wineLog)
    {
        ChildProcess wineboot;

        // No display: the set-up shows nothing, and never on the desktop the tests were started from.
        if (! wineboot.start ({ CORVEL_WINE_RUN, "wineboot", "--init" },
                { { prefixVariable, prefix.getFullPathName().toStdString() }, { "DISPLAY", "" } },
                wineLog.getFullPathName().toStdString()))
            return "cannot start wineboot: " + wineboot.getError();

        const auto status = wineboot.waitForExit (prefixTimeoutMs);

        if (! status.has_value())
        {
            wineboot.kill();
            return "wineboot did not make the Wine prefix " + prefix.getFullPathName().toStdString() + " in time (see " + wineLog.getFullPathName().toStdString() + ")";
        }

        // Status 0 alone is not enough: without the stamp the next prepare() would take the prefix
        // for unmade and start over.
        if (*status != 0 || ! isMade (prefix))
            return "wineboot could not make the Wine prefix " + prefix.getFullPathName().toStdString() + " (status " + std::to_string (*status) + ", see " + wineLog.getFullPathName().toStdString() + ")";

        return {};
    }
} // namespace

juce::File executable()
{
    return juce::File (CORVEL_WINDOWS_BUILD).getChildFile ("Corvel.exe");
}

// Only describes the start and checks nothing, so prepare() must have succeeded for the same
// prefix first. The prefix reaches the script through the environment, not as an argument.
CorvelLauncher launcher (const juce::File& prefix)
{
    return { { CORVEL_WINE_RUN, executable().getFullPathName().toStdString() },
        { { prefixVariable, prefix.getFullPathName().toStdString() } } };
}

std::string prepare (const juce::File& prefix, const juce::File& wineLog)
{
    if (! executable().existsAsFile())
        return executable().getFullPathName().toStdString() + " is missing: build it with `make windows` (the Windows tree CORVEL_WINDOWS_BUILD names)";

    if (auto why = whyNoWine(); ! why.empty())
        return why;

    const auto leftOver = [&]
    {
        return "a Wine server of " + prefix.getFullPathName().toStdString() + " (process " + std::to_string (findServer (prefix))
               + ") is still running from before";
    };

    if (! waitForNoServer (prefix))
        return leftOver();

    if (! isMade (prefix))
    {
        // Succeeds too when the folder is already there, as after a set-up that was cut short.
        if (! prefix.createDirectory())
            return "cannot create the Wine prefix " + prefix.getFullPathName().toStdString();

        if (auto why = make (prefix, wineLog); ! why.empty())
            return why;

        // The set-up starts a server of its own, without a display; it has to go before the test
        // starts Corvel.exe.
        if (! waitForNoServer (prefix))
            return leftOver();
    }

    return {};
}

int findServer (const juce::File& prefix)
{
    const auto folder = serverFolderName (prefix);

    if (folder.empty())
        return -1;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();

        // getIntValue() reads leading digits only, so the second check keeps out a name that
        // merely begins with a number. Names such as "self" give 0.
        if (pid <= 0 || ! entry.getFileName().containsOnly ("0123456789"))
            continue;

        const auto name = entry.getChildFile ("comm").loadFileAsString().trim();

        if (! name.startsWith ("wineserver"))
            continue;

        const auto cwd = readLink (entry.getChildFile ("cwd").getFullPathName().toStdString());

        // For "/tmp/x/server-801-2a" this compares "server-801-2a". An unreadable link gives an
        // empty string, which cannot match since folder is not empty here.
        if (cwd.substr (cwd.find_last_of ('/') + 1) == folder)
            return pid;
    }

    return -1;
}

bool waitForNoServer (const juce::File& prefix, int timeoutMs)
{
    return TestNetwork::waitUntil ([&]
        { return findServer (prefix) < 0; },
        timeoutMs,
        pollMs);
}
} // namespace WineCorvel
