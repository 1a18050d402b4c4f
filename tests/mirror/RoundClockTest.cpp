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
        { 50, RoundClock::paceMs }, // all 48 still fit the budget at the pace
        { 60, 400 },
        { 61, 407 }, // rounded up, never over the budget
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.queries << " queries");
        const auto pace = RoundClock::paceFor (c.queries);
        EXPECT_EQ (pace, c.paceMs);
        EXPECT_LE (c.queries * 1000, RoundClock::maxQueriesPerSecond * pace);
    }
}
