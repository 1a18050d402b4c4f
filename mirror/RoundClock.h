#pragma once

#include <juce_core/juce_core.h>

/**
    How often the mirror's standing round goes, for the number of queries in
    it: every paceMs, but never so often that it asks the console more than
    maxQueriesPerSecond. A change at the desk so reaches the mirror within
    one pace and the round's time on the wire, half a pace on average.

    A dozen recalls and the page twice (14 queries) go every 290 ms, 48 a
    second, under the 50 a console is asked at most for one bank; all 48
    recalls (50 queries) every 348 ms, 144 a second, under the 150 allowed
    with all of them in view.

    The link runs the round on its own thread at this pace (see
    LpNet::setStandingRound()); this is the policy alone, pure arithmetic.
*/
class RoundClock final
{
public:
    /** The pace of a round of a dozen recalls, and of any round small enough. */
    static constexpr int paceMs = 290;

    /** The most a standing round asks a console each second, all 48 recalls in view. */
    static constexpr int maxQueriesPerSecond = 144;

    /** Milliseconds from the start of one round to the start of the next. */
    static int paceFor (int queries) noexcept;
};
