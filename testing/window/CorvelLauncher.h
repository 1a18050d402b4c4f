#pragma once

#include <map>
#include <string>
#include <vector>

/**
    How a CorvelSession starts Corvel: the command that comes before Corvel's
    own arguments, and what goes into its environment besides DISPLAY. By
    default the Linux Corvel built with the tests; a Windows build runs
    through a Wine runner script, in a prefix of its own:

    @code
    CorvelLauncher wine { { "scripts/wine-run.sh", "build-windows/Corvel.exe" },
                          { { "CORVEL_WINEPREFIX", "/tmp/prefix" } } };
    CorvelSession corvel (juce::File ("/tmp/out"), wine);
    @endcode
*/
struct CorvelLauncher final
{
    std::vector<std::string> command;
    std::map<std::string, std::string> environment;

    /** The Linux Corvel built with the tests. */
    static CorvelLauncher native();
};
