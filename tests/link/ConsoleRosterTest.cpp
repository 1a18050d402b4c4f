// What the roster counts as answering, on a clock of the test's own.

#include "link/ConsoleRoster.h"

#include <gtest/gtest.h>

namespace
{
const ConsoleRoster::Console first { IpAddress (0xc0000207u), 6455 };
const ConsoleRoster::Console second { IpAddress (0xc0000208u), 6455 };
const IpAddress local (0xc0000214u);

ConsoleRoster::Console at (juce::uint32 lastByte)
{
    return { IpAddress (0xc0000200u | lastByte), 6455 };
}

bool isAnswering (const ConsoleRoster& roster, const ConsoleRoster::Console& console)
{
    for (const auto& entry : roster.getEntries())
        if (entry.console == console)
            return entry.answering;

    return false;
}
} // namespace

TEST (ConsoleRoster, ACountIsOfNowOnlyWhilePollsRun)
{
    juce::uint32 now = 1000;
    ConsoleRoster roster ([&now]
        { return now; });

    EXPECT_FALSE (roster.getLastPoll().current) << "nothing polled yet";
    EXPECT_EQ (roster.getLastPoll().consoles, 0);

    roster.polled ({ local });
    roster.answered (first, local);
    roster.answered (second, local);

    struct Step
    {
        const char* what;
        juce::uint32 atMs;
        int answering;
        bool current;
        int lastPollConsoles;
    };

    // The link connected after that poll and polls no more: the second console
    // goes away unseen, and nothing may go on counting it.
    const Step steps[] = {
        { "just after the poll", 1500, 2, true, 2 },
        { "just before the answers grow old", 1000 + ConsoleRoster::answeringForMs - 1, 2, true, 2 },
        { "no poll since: no count of now, the last poll's with its time", 1000 + ConsoleRoster::answeringForMs, 0, false, 2 },
        { "a minute later", 61000, 0, false, 2 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        now = step.atMs;
        EXPECT_EQ (roster.countAnswering(), step.answering);
        EXPECT_EQ (roster.getLastPoll().current, step.current);
        EXPECT_EQ (roster.getLastPoll().consoles, step.lastPollConsoles);

        for (const auto& entry : roster.getEntries())
            EXPECT_EQ (entry.answering, step.answering > 0) << entry.console.describe();
    }

    // A survey polls again and only the first answers: the second, which
    // answered the poll before, counts until the next poll.
    roster.polled ({ local });
    roster.answered (first, local);
    EXPECT_EQ (roster.countAnswering(), 2);
    EXPECT_TRUE (roster.getLastPoll().current);
    EXPECT_EQ (roster.getLastPoll().consoles, 1);
    roster.polled ({ local });
    roster.answered (first, local);
    EXPECT_EQ (roster.countAnswering(), 1);

    // A survey of many interfaces: a console on the last one answers each
    // survey later than answeringForMs after its answer to the one before.
    const auto late = at (9);
    now = 100000;
    roster.polled ({ local });
    now += 5000;
    roster.answered (late, local);
    now += 4000;
    roster.polled ({ local }); // the next survey begins
    now += 4500;
    EXPECT_TRUE (isAnswering (roster, late)) << "a console that answered the survey before counts while the next one runs";
    now += 3600;
    EXPECT_FALSE (isAnswering (roster, late)) << "no answer to a survey that began answeringForMs ago";
}
