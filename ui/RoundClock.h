#pragma once

#include "PanelState.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    When the live panel's timer wakes, and how many ticks each wake stands for.

    Ticks come every tickMs on a grid set by the last tick. While no press
    waits for its round the timer wakes only at the ticks that can bring one
    (every PanelState::ticksPerRound ticks); a press brings the next wake back
    to the next point of the grid, and while a press waits the timer wakes at
    every tick. A wake stands for the ticks since the last one, which
    PanelState::takeDueRound() counts.

    Pure arithmetic on the millisecond counter the caller passes: the panel
    owns the timer, sets it to each Wake this hands out and forwards the ticks.
*/
class RoundClock final
{
public:
    /** The tick grid's step. */
    static constexpr int tickMs = 500;

    /** The pace while no press waits: one wake a round. */
    static constexpr int idleMs = tickMs * PanelState::ticksPerRound;

    /** A timer setting: the next wake in inMs, standing for ticks ticks. */
    struct Wake
    {
        int inMs = idleMs;
        int ticks = PanelState::ticksPerRound;

        bool operator== (const Wake& other) const noexcept { return inMs == other.inMs && ticks == other.ticks; }
    };

    /** Starts the grid at now, at the idle pace. */
    explicit RoundClock (juce::uint32 now) noexcept : lastTickAt (now) {}

    /** The wake the timer runs at. */
    const Wake& getWake() const noexcept { return wake; }

    /** Ticks the wake now due stands for. */
    int ticksAtWake() const noexcept { return wake.ticks; }

    /** A tick was taken at now: the grid runs from there. */
    void tickedAt (juce::uint32 now) noexcept { lastTickAt = now; }

    /** After a tick taken by the timer, pressWaiting telling whether a press
        still waits for its round: the wake to set when the pace changes
        (every tick while a press waits, else the idle pace), or nothing to
        leave the timer running as it is. */
    std::optional<Wake> paceAfterTick (bool pressWaiting) noexcept;

    /** A press at now: returns the wake that brings the next tick back to the
        grid, or nothing when the timer already wakes at every tick. */
    std::optional<Wake> pressed (juce::uint32 now) noexcept;

private:
    juce::uint32 lastTickAt;
    Wake wake;
};
