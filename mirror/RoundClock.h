#pragma once

#include <juce_core/juce_core.h>

/**
    How often the mirror's standing round goes, for the number of queries in
    it: every paceMs, but never so often that it asks the console more than
    maxQueriesPerSecond. A change at the desk so reaches the mirror within
    one pace and the round's time on the wire, half a pace on average.

    The link runs the round on its own thread at this pace (see
    LpNet::setStandingRound()); this is the policy alone, pure arithmetic.
*/
class RoundClock final
{
public:
    /** The pace of a round of a dozen recalls, and of any round small enough. */
    static constexpr int paceMs = 350;

    /** The most a standing round may ask a console each second, all 48 recalls in view. */
    static constexpr int maxQueriesPerSecond = 150;

    /** Milliseconds from the start of one round to the start of the next. */
    static int paceFor (int queries) noexcept;
};
