#pragma once

#include "mirror/ConsoleMirror.h"
#include "remote/OscMessage.h"

#include <vector>

/**
    The console's state as OSC messages for subscribers:
    /corvel/out/status (s: "Connected" or "Searching..."), /corvel/out/console
    (s, empty while searching), /corvel/out/page (i: from 1, 0 while unknown)
    and, for each of the page's 48 recalls, /corvel/out/recall/N/active
    (i: 0 or 1) and /corvel/out/recall/N/name (s). Pure: no state, no I/O.
*/
struct OscState final
{
    static constexpr const char* connectedText = "Connected";
    static constexpr const char* searchingText = "Searching...";

    /** Every message, in the order above. */
    static std::vector<OscMessage> full (const ConsoleMirror::Snapshot& snapshot);

    /** The messages of what changed, in the same order. */
    static std::vector<OscMessage> changed (const ConsoleMirror::Snapshot& snapshot, const ConsoleMirror::Changes& changes);

    OscState() = delete;
};
