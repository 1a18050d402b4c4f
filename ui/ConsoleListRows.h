#pragma once

#include "link/ConsoleRoster.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/**
    The rows of the console list while it is open, apart from how they are
    drawn: what the window shows and what a test checks are the same rows.

    A console keeps its row, and its number, for as long as the list is open:
    the consoles a refresh brings for the first time are put in order of
    address and port among themselves and numbered after those already
    listed, so a digit read a moment ago still picks the same console. A
    console that stops answering stays in its row, marked, until the list
    closes. The connected console always has a row (it is found by address and
    port, however the link was told of it), as has the chosen one.
*/
class ConsoleListRows final
{
public:
    /** Rows reachable by the digit keys 1 to 9; the rest by scrolling and clicking. */
    static constexpr int keyedRows = 9;

    struct Row
    {
        ConsoleRoster::Console console;
        int number = 0; // 1 for the first row
        bool answering = false;
        bool connected = false;
        bool chosen = false;

        bool operator== (const Row& other) const noexcept
        {
            return console == other.console && number == other.number && answering == other.answering
                   && connected == other.connected && chosen == other.chosen;
        }
    };

    ConsoleListRows() = default;

    /**
        Takes what the link reports now: the consoles that answered lately,
        the console connected to and the one chosen (either may be none).
        True when any row changed.
    */
    bool update (const std::vector<ConsoleRoster::Entry>& entries,
        const std::optional<ConsoleRoster::Console>& connected,
        const std::optional<ConsoleRoster::Console>& chosen);

    /** Every row, by number. */
    const std::vector<Row>& getRows() const noexcept { return rows; }

    /** The row with this number (1 for the first), or null. */
    const Row* find (int number) const noexcept;

    /** How many rows answer now. */
    int countAnswering() const noexcept;

    /** Over keyedRows rows, what the list says of them, "12 consoles answer; 1-9 by key"; else empty. */
    juce::String describeCount() const;

private:
    std::vector<Row> rows;
};
