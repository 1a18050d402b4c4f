#include "ui/RoundClock.h"

#include <gtest/gtest.h>

namespace
{
using Wake = RoundClock::Wake;

constexpr int tick = RoundClock::tickMs;
constexpr Wake idle { RoundClock::idleMs, PanelState::ticksPerRound };
constexpr Wake everyTick { tick, 1 };
} // namespace

TEST (RoundClock, StartsAtTheIdlePaceOfOneWakeARound)
{
    RoundClock clock (1000);
    EXPECT_EQ (clock.getWake(), idle);
    EXPECT_EQ (clock.ticksAtWake(), PanelState::ticksPerRound);
    EXPECT_EQ (RoundClock::idleMs, tick * PanelState::ticksPerRound);
}

TEST (RoundClock, APressBringsTheNextWakeToTheNextPointOfTheGrid)
{
    struct Case
    {
        int msSinceTick;
        Wake wake;
    };

    // The grid's points lie every tick from the last tick; the idle pace skips every other one.
    const Case cases[] = {
        { 0, { tick, 1 } },
        { 1, { tick - 1, 1 } },
        { 120, { tick - 120, 1 } },
        { tick - 1, { 1, 1 } },
        { tick, { tick, 2 } },
        { tick + 200, { tick - 200, 2 } },
        { 2 * tick - 1, { 1, 2 } },
        { 2 * tick + 30, { tick - 30, 2 } }, // a late timer: never more ticks than a round
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.msSinceTick);
        RoundClock clock (0);
        clock.tickedAt (5000);
        const auto wake = clock.pressed (5000 + (juce::uint32) c.msSinceTick);
        ASSERT_TRUE (wake.has_value());
        EXPECT_EQ (*wake, c.wake);
        EXPECT_EQ (clock.ticksAtWake(), c.wake.ticks);
    }
}

TEST (RoundClock, EveryTickWhileAPressWaitsThenBackToTheIdlePace)
{
    RoundClock clock (0);

    // The press's wake came, its round could not go yet: every tick from now.
    ASSERT_TRUE (clock.pressed (300).has_value());
    clock.tickedAt (500);
    EXPECT_EQ (clock.paceAfterTick (true), std::optional<Wake> (everyTick));

    // A second press changes nothing then: the next tick comes anyway.
    EXPECT_FALSE (clock.pressed (700).has_value());
    clock.tickedAt (1000);
    EXPECT_FALSE (clock.paceAfterTick (true).has_value()) << "the timer runs on as it is";

    // The round went: back to one wake a round; and the same pace again changes nothing.
    clock.tickedAt (1500);
    EXPECT_EQ (clock.paceAfterTick (false), std::optional<Wake> (idle));
    clock.tickedAt (2500);
    EXPECT_FALSE (clock.paceAfterTick (false).has_value());

    // Wrapping of the millisecond counter is harmless.
    clock.tickedAt (0xffffff00u);
    EXPECT_EQ (clock.pressed (0x00000040u), std::optional<Wake> (Wake { tick - 0x140, 1 }));
}
