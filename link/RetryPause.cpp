/*
 * Doubles the pause after each early failure: 500, 1000, 2000, then 4000 ms.
 */
#include "RetryPause.h"

int RetryPause::connectionEnded (juce::uint32 connectedForMs) noexcept
{
    if (connectedForMs >= (juce::uint32) settledMs)
        nextMs = shortestMs;

    const auto pauseMs = nextMs;
    nextMs = juce::jmin (2 * nextMs, longestMs);
    return pauseMs;
}
