#pragma once

#include "ConsoleRoster.h"
#include "IpAddress.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    The consoles whose connection attempts failed lately, remembered both by
    the console (address and port) and by the host whose reply named it, so
    the search can try them after the others.

    Remembering by the host as well catches a host that names fresh consoles
    in every reply: their names are new, but whoever sent them is not. The
    memory is bounded without ever being wiped: each host keeps its last
    namesPerHost failures, and at most maxHosts hosts are kept, the one whose
    last failure is oldest going first. So a flood of names from one host
    only pushes out that host's own older entries, and a console that failed
    is still remembered however many others fail after it elsewhere.

    Used by one thread only.
*/
class UnansweredConsoles final
{
public:
    using Console = ConsoleRoster::Console;

    static constexpr size_t maxHosts = 16;
    static constexpr size_t namesPerHost = 16;

    UnansweredConsoles() = default;

    /** An attempt to console, named by a reply from sender, was refused or never answered. */
    void failed (const IpAddress& sender, const Console& console);

    /** console accepted a connection: it and its host are forgotten. */
    void answered (const IpAddress& sender, const Console& console);

    /** True when console failed lately, or sender named consoles that failed. */
    bool isSuspect (const IpAddress& sender, const Console& console) const;

    /** True when console itself failed lately, whoever named it. */
    bool hasFailed (const Console& console) const;

    /** How many failures are remembered in all. */
    size_t size() const noexcept;

private:
    struct Host
    {
        IpAddress sender;
        std::vector<Console> names; // oldest first
    };

    std::vector<Host> hosts; // the host with the oldest last failure first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnansweredConsoles)
};
