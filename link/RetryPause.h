#pragma once

#include <juce_core/juce_core.h>

/**
    How long the link pauses before its next search pass, so that a console
    that fails the same way soon after every connection is not hammered.

    The first pause, and every pause after a connection that settled, is
    shortestMs. After a connection that failed within settledMs of being
    made, the next such failure pauses twice as long as the last, up to
    longestMs.
*/
class RetryPause final
{
public:
    static constexpr int shortestMs = 500;
    static constexpr int longestMs = 4000;

    /** A connection that stands this long has worked: the pauses start again from the shortest. */
    static constexpr int settledMs = 3000;

    /** A connection ended after connectedForMs; returns the pause before the next pass. */
    int connectionEnded (juce::uint32 connectedForMs) noexcept;

private:
    int nextMs = shortestMs;
};
