#pragma once

#include "ConsoleRoster.h"
#include "Socket.h"
#include "StreamingSocket.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/**
    Connection attempts to the consoles one poll names, run side by side in
    the manner of RFC 8305's connection racing: each attempt starts
    headStartMs after the one before it, or at once when none is in flight, so
    attempts to addresses that never answer cannot keep a console that does
    from being tried. headStartMs is far shorter than RFC 8305's 250 ms: a
    console on the local network accepts within a few milliseconds, and a
    poll may name many.

    The first attempt to stand wins; of those that stand at the same look,
    the one that started first (its console answered the poll first). At most
    maxInFlight run at a time; the rest wait their turn, lowest rank first,
    equal ranks in the order added. Each attempt runs for attemptTimeoutMs,
    cut short at the pass's end but never below shortestAttemptMs.

    Used by one thread only; destroying the race abandons what is in flight.
*/
class ConnectionRace final
{
public:
    using Console = ConsoleRoster::Console;

    /** Time from the start of one attempt to the start of the next, unless the one before ended first. */
    static constexpr int headStartMs = 25;

    /** Attempts in flight at most. */
    static constexpr int maxInFlight = 8;

    /** What one step saw. */
    struct Outcome
    {
        std::unique_ptr<StreamingSocket> socket; // the winner's connection, or null
        Console console; // the winner
        std::vector<Console> failed; // refused or timed out in this step
        bool readable = false; // the handle watched besides became readable
    };

    ConnectionRace (int attemptTimeoutMs, juce::uint32 passEnd, int shortestAttemptMs);
    ~ConnectionRace();

    /**
        Queues an attempt to console; a console already added is not added
        again. A delay holds it back that long even when nothing else waits,
        so that a console expected to fail leaves the first turn to a reply
        that is still on its way.
    */
    void add (const Console& console, int rank, int delayMs = 0);

    /** True when no attempt waits or runs. */
    bool isIdle() const noexcept { return waiting.empty() && inFlight.empty(); }

    /**
        Starts the attempts that are due, then waits at most waitMs for one to
        end, for the next one's turn, or for alsoWatch (may be invalidHandle)
        to become readable.
    */
    Outcome step (int waitMs, Socket::Handle alsoWatch);

private:
    struct Waiting
    {
        Console console;
        int rank = 0;
        juce::uint64 order = 0;
        juce::uint32 notBefore = 0;
    };

    struct Attempt
    {
        Console console;
        std::unique_ptr<StreamingSocket> socket;
        juce::uint32 deadline = 0;
    };

    void startDue (juce::uint32 now, Outcome& outcome);
    int msUntilNextTurn (juce::uint32 now) const;

    const int attemptTimeoutMs;
    const juce::uint32 passEnd;
    const int shortestAttemptMs;
    std::vector<Waiting> waiting;
    std::vector<Attempt> inFlight; // oldest first
    std::vector<Console> added;
    juce::uint64 nextOrder = 0;
    juce::uint32 lastStartAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionRace)
};
