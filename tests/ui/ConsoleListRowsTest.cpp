// The console list's rows from one refresh to the next, without a window.

#include "ui/ConsoleListRows.h"

#include <gtest/gtest.h>

namespace
{
ConsoleRoster::Console at (juce::uint32 lastByte, int port = 6455)
{
    return { IpAddress (0xc0000200u | lastByte), port };
}

ConsoleRoster::Entry answering (const ConsoleRoster::Console& console, bool isAnswering = true)
{
    return { console, IpAddress (0xc0000214u), isAnswering };
}

struct Expected
{
    ConsoleRoster::Console console;
    bool answering;
    bool connected;
};
} // namespace

TEST (ConsoleListRows, NumbersHoldWhileTheListIsOpen)
{
    const auto a = at (7), b = at (8), c = at (9), d = at (3), pinned = at (50, 3032);

    struct Refresh
    {
        const char* what;
        std::vector<ConsoleRoster::Entry> entries;
        std::optional<ConsoleRoster::Console> connected;
        std::vector<Expected> rows; // by number
    };

    const Refresh refreshes[] = {
        { "the first: by address and port", { answering (c), answering (a, false), answering (b) }, b, { { a, false, false }, { b, true, true }, { c, true, false } } },
        { "the same consoles, reported in another order: nothing moves", { answering (b), answering (c), answering (a) }, b, { { a, true, false }, { b, true, true }, { c, true, false } } },
        { "a newcomer with a lower address goes last", { answering (d), answering (a), answering (b), answering (c) }, b, { { a, true, false }, { b, true, true }, { c, true, false }, { d, true, false } } },
        { "a console gone from the report keeps its row, not answering", { answering (a), answering (b), answering (d) }, b, { { a, true, false }, { b, true, true }, { c, false, false }, { d, true, false } } },
        { "the connected console has a row though no poll reported it", { answering (a), answering (b), answering (d) }, pinned, { { a, true, false }, { b, true, false }, { c, false, false }, { d, true, false }, { pinned, true, true } } },
    };

    ConsoleListRows rows;

    for (const auto& r : refreshes)
    {
        SCOPED_TRACE (r.what);
        rows.update (r.entries, r.connected, std::nullopt);
        ASSERT_EQ (rows.getRows().size(), r.rows.size());

        for (size_t i = 0; i < r.rows.size(); ++i)
        {
            const auto* row = rows.find ((int) i + 1);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->number, (int) i + 1);
            EXPECT_EQ (row->console, r.rows[i].console) << "row " << i + 1;
            EXPECT_EQ (row->answering, r.rows[i].answering) << "row " << i + 1;
            EXPECT_EQ (row->connected, r.rows[i].connected) << "row " << i + 1;
        }
    }

    EXPECT_EQ (rows.find (0), nullptr);
    EXPECT_EQ (rows.find (6), nullptr);
    EXPECT_FALSE (rows.update ({ answering (a), answering (b), answering (d) }, pinned, std::nullopt)) << "nothing changed";
    EXPECT_TRUE (rows.update ({ answering (a), answering (b), answering (d) }, pinned, a)) << "a choice changes a row";
    EXPECT_TRUE (rows.find (1)->chosen);
}

TEST (ConsoleListRows, OverNineTheListSaysHowManyAnswer)
{
    const std::vector<std::pair<int, const char*>> cases {
        { 9, "" },
        { 10, "10 consoles answer; 1-9 by key" },
        { 13, "13 consoles answer; 1-9 by key" },
    };

    for (const auto& [count, text] : cases)
    {
        SCOPED_TRACE (count);
        std::vector<ConsoleRoster::Entry> entries;

        for (int i = 0; i < count; ++i)
            entries.push_back (answering (at (1, 7000 + i)));

        ConsoleListRows rows;
        rows.update (entries, std::nullopt, std::nullopt);
        EXPECT_EQ (rows.describeCount(), juce::String (text));

        if (count > ConsoleListRows::keyedRows)
        {
            entries.erase (entries.begin());
            rows.update (entries, std::nullopt, std::nullopt);
            EXPECT_EQ (rows.describeCount(), juce::String (count - 1) + " of " + juce::String (count) + " consoles answer; 1-9 by key");
        }
    }
}
