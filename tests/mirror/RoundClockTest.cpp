#include "mirror/RoundClock.h"

#include <gtest/gtest.h>

TEST (RoundClock, ThePaceKeepsARoundWithinTheQueryBudget)
{
    struct Case
    {
        int queries;
        int paceMs;
    };

    const Case cases[] = {
        { 0, RoundClock::paceMs },
        { 14, RoundClock::paceMs }, // twelve recalls and the page twice
        { 41, RoundClock::paceMs }, // still within the budget at the pace
        { 50, 348 }, // all 48 recalls: rounded up, never over the budget
        { 72, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.queries << " queries");
        const auto pace = RoundClock::paceFor (c.queries);
        EXPECT_EQ (pace, c.paceMs);
        EXPECT_LE (c.queries * 1000, RoundClock::maxQueriesPerSecond * pace);
    }

    // A bank of twelve recalls asks at most 50 queries a second.
    EXPECT_LE (14 * 1000, 50 * RoundClock::paceFor (14));
}
