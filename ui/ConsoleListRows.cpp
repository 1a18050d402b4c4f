#include "ConsoleListRows.h"

#include <algorithm>

bool ConsoleListRows::update (const std::vector<ConsoleRoster::Entry>& entries,
    const std::optional<ConsoleRoster::Console>& connected,
    const std::optional<ConsoleRoster::Console>& chosen)
{
    const auto before = rows;

    const auto isListed = [this] (const ConsoleRoster::Console& console)
    {
        return std::any_of (rows.begin(), rows.end(), [&] (const Row& r)
            { return r.console == console; });
    };

    std::vector<ConsoleRoster::Console> arriving;

    const auto arrive = [&] (const ConsoleRoster::Console& console)
    {
        if (! isListed (console) && std::find (arriving.begin(), arriving.end(), console) == arriving.end())
            arriving.push_back (console);
    };

    for (const auto& entry : entries)
        arrive (entry.console);

    for (const auto& extra : { connected, chosen })
        if (extra)
            arrive (*extra);

    std::sort (arriving.begin(), arriving.end(), [] (const ConsoleRoster::Console& a, const ConsoleRoster::Console& b)
        { return a.address.toUint32() != b.address.toUint32() ? a.address.toUint32() < b.address.toUint32() : a.port < b.port; });

    for (const auto& console : arriving)
        rows.push_back ({ console, (int) rows.size() + 1 });

    for (auto& row : rows)
    {
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (const ConsoleRoster::Entry& e)
            { return e.console == row.console; });

        row.connected = connected == row.console;
        row.chosen = chosen == row.console;

        // The connected console answers, whatever the last poll heard.
        row.answering = row.connected || (entry != entries.end() && entry->answering);
    }

    return rows != before;
}

const ConsoleListRows::Row* ConsoleListRows::find (int number) const noexcept
{
    return number >= 1 && number <= (int) rows.size() ? &rows[(size_t) number - 1] : nullptr;
}

int ConsoleListRows::countAnswering() const noexcept
{
    return (int) std::count_if (rows.begin(), rows.end(), [] (const Row& r)
        { return r.answering; });
}

juce::String ConsoleListRows::describeCount() const
{
    if ((int) rows.size() <= keyedRows)
        return {};

    const auto answering = countAnswering();
    juce::String text;

    if (answering != (int) rows.size())
        text << answering << " of ";

    return text << (int) rows.size() << " consoles answer; 1-" << keyedRows << " by key";
}
