#include "ConsoleStatus.h"

ConsoleStatus ConsoleStatus::of (const ConsoleMirror::Snapshot& snapshot, const juce::String& howToChoose)
{
    ConsoleStatus status;
    const auto& console = snapshot.console;

    if (snapshot.connected && console.isNotEmpty() && snapshot.consolesAnswering > 1)
    {
        // Several consoles: the address says which, and the port too when
        // another answering console shares the address.
        const auto shown = snapshot.consoleAddressShared ? console : console.upToLastOccurrenceOf (":", false, false);
        auto about = "Connected to the console at " + console + ", one of " + juce::String (snapshot.consolesAnswering) + " consoles that answer";

        if (howToChoose.isNotEmpty())
            about << "; to choose another, " << howToChoose;

        status.text = "Connected: " + shown;
        status.tooltip = about;
        status.title = about;
        return status;
    }

    status.text = snapshot.connected ? "Connected" : "Searching...";

    if (console.isNotEmpty())
    {
        status.tooltip = "Connected to the console at " + console;
        return status;
    }

    status.tooltip = snapshot.searchTarget.isEmpty() ? juce::String ("Searching for the console")
                                                     : "Trying to reach the console at " + snapshot.searchTarget;

    if (snapshot.retryNote.isNotEmpty())
        status.tooltip << "\n"
                       << snapshot.retryNote;

    return status;
}
