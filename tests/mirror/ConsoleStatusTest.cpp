#include "mirror/ConsoleStatus.h"

#include <gtest/gtest.h>

TEST (ConsoleStatus, WordsAndTooltipFollowTheSnapshot)
{
    struct Case
    {
        const char* what;
        bool connected;
        const char* console;
        int answering;
        bool shared;
        const char* target;
        const char* retry;
        const char* text;
        const char* tooltip;
        bool titled;
    };

    const char* const several = "Connected to the console at 10.0.0.5:6455, one of 3 consoles that answer; to choose another, press C";

    const Case cases[] = {
        { "searching by broadcast", false, "", 0, false, "", "", "Searching...", "Searching for the console", false },
        { "trying a named console", false, "", 0, false, "desk:3032 (192.0.2.7)", "", "Searching...", "Trying to reach the console at desk:3032 (192.0.2.7)", false },
        { "pausing before a retry", false, "", 1, false, "", "next try at 21:04:09", "Searching...", "Searching for the console\nnext try at 21:04:09", false },
        { "one console", true, "10.0.0.5:6455", 1, false, "", "", "Connected", "Connected to the console at 10.0.0.5:6455", false },
        { "several consoles", true, "10.0.0.5:6455", 3, false, "", "", "Connected: 10.0.0.5", several, true },
        { "several at one address", true, "10.0.0.5:6455", 3, true, "", "", "Connected: 10.0.0.5:6455", several, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ConsoleMirror::Snapshot snapshot;
        snapshot.connected = c.connected;
        snapshot.console = c.console;
        snapshot.consolesAnswering = c.answering;
        snapshot.consoleAddressShared = c.shared;
        snapshot.searchTarget = c.target;
        snapshot.retryNote = c.retry;

        const auto status = ConsoleStatus::of (snapshot, "press C");
        EXPECT_EQ (status.text, c.text);
        EXPECT_EQ (status.tooltip, c.tooltip);
        EXPECT_EQ (status.title, c.titled ? juce::String (c.tooltip) : juce::String());
    }

    // Without a way to choose (a web page), the note ends at the count.
    ConsoleMirror::Snapshot snapshot;
    snapshot.connected = true;
    snapshot.console = "10.0.0.5:6455";
    snapshot.consolesAnswering = 2;
    EXPECT_EQ (ConsoleStatus::of (snapshot).tooltip, "Connected to the console at 10.0.0.5:6455, one of 2 consoles that answer");
}
