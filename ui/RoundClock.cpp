#include "RoundClock.h"

std::optional<RoundClock::Wake> RoundClock::paceAfterTick (bool pressWaiting) noexcept
{
    const auto pace = pressWaiting ? Wake { tickMs, 1 } : Wake { idleMs, PanelState::ticksPerRound };

    if (pace == wake)
        return std::nullopt;

    wake = pace;
    return wake;
}

std::optional<RoundClock::Wake> RoundClock::pressed (juce::uint32 now) noexcept
{
    if (wake == Wake { tickMs, 1 })
        return std::nullopt;

    // The idle pace skips every other point of the grid: wake at the next one.
    const auto sinceTick = (int) (now - lastTickAt);
    const auto skipped = juce::jmin (sinceTick / tickMs, PanelState::ticksPerRound - 1);
    wake = { juce::jmax (1, tickMs - sinceTick % tickMs), skipped + 1 };
    return wake;
}
