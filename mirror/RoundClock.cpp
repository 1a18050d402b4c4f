#include "RoundClock.h"

int RoundClock::paceFor (int queries) noexcept
{
    // Rounded up: the budget is a ceiling.
    const auto budgetMs = (juce::jmax (0, queries) * 1000 + maxQueriesPerSecond - 1) / maxQueriesPerSecond;
    return juce::jmax (paceMs, budgetMs);
}
