#include "ConnectionRace.h"

#include <algorithm>
#include <limits>

namespace
{
// Milliseconds from now until then on the wrapping counter; negative once passed.
int msUntil (juce::uint32 then, juce::uint32 now) noexcept
{
    return (int) (then - now);
}
} // namespace

ConnectionRace::ConnectionRace (int attemptTimeout, juce::uint32 end, int shortestAttempt)
    : attemptTimeoutMs (attemptTimeout),
      passEnd (end),
      shortestAttemptMs (shortestAttempt)
{
}

ConnectionRace::~ConnectionRace() = default;

void ConnectionRace::add (const Console& console, int rank, int delayMs)
{
    if (std::find (added.begin(), added.end(), console) != added.end())
        return;

    added.push_back (console);
    waiting.push_back ({ console, rank, nextOrder++, juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, delayMs) });
}

// Milliseconds until another attempt may start (0: now); -1 when none can until one ends.
int ConnectionRace::msUntilNextTurn (juce::uint32 now) const
{
    if (waiting.empty() || (int) inFlight.size() >= maxInFlight)
        return -1;

    int untilReady = std::numeric_limits<int>::max();

    for (const auto& w : waiting)
        untilReady = juce::jmin (untilReady, juce::jmax (0, msUntil (w.notBefore, now)));

    const int untilTurn = inFlight.empty() ? 0 : juce::jmax (0, msUntil (lastStartAt + (juce::uint32) headStartMs, now));
    return juce::jmax (untilReady, untilTurn);
}

void ConnectionRace::startDue (juce::uint32 now, Outcome& outcome)
{
    while (msUntilNextTurn (now) == 0)
    {
        const auto next = std::min_element (waiting.begin(), waiting.end(), [now] (const Waiting& a, const Waiting& b)
            {
                const bool aReady = msUntil (a.notBefore, now) <= 0;
                const bool bReady = msUntil (b.notBefore, now) <= 0;

                if (aReady != bReady)
                    return aReady;

                return a.rank != b.rank ? a.rank < b.rank : a.order < b.order; });

        const auto console = next->console;
        waiting.erase (next);

        auto socket = std::make_unique<StreamingSocket>();
        lastStartAt = now;

        if (! socket->beginConnect (console.address.toString(), console.port))
        {
            outcome.failed.push_back (console);
            continue;
        }

        const auto timeout = juce::jlimit (shortestAttemptMs, attemptTimeoutMs, juce::jmax (shortestAttemptMs, msUntil (passEnd, now)));
        inFlight.push_back ({ console, std::move (socket), now + (juce::uint32) timeout });

        // One start per head start: the next waits its turn.
        break;
    }
}

ConnectionRace::Outcome ConnectionRace::step (int waitMs, Socket::Handle alsoWatch)
{
    Outcome outcome;
    auto now = juce::Time::getMillisecondCounter();
    startDue (now, outcome);

    // Up to the next attempt's turn or the first deadline.
    int waitFor = juce::jmax (0, waitMs);

    if (const auto turn = msUntilNextTurn (now); turn >= 0)
        waitFor = juce::jmin (waitFor, turn);

    for (const auto& attempt : inFlight)
        waitFor = juce::jmin (waitFor, juce::jmax (0, msUntil (attempt.deadline, now)));

    std::vector<Socket::Handle> handles;

    for (const auto& attempt : inFlight)
        handles.push_back (attempt.socket->getHandle());

    std::vector<bool> finished;
    bool readable = false;

    if (! SystemSocket::waitForConnects (handles, alsoWatch, waitFor, finished, readable))
        finished.assign (handles.size(), true); // each attempt looked at on its own below

    outcome.readable = readable;
    now = juce::Time::getMillisecondCounter();

    // Oldest first, so of those that stand together the first started wins.
    for (size_t i = 0, slot = 0; i < finished.size(); ++i)
    {
        auto& attempt = inFlight[slot];
        const int state = finished[i] ? attempt.socket->finishConnect() : 0;

        if (state == 1 && outcome.socket == nullptr)
        {
            outcome.socket = std::move (attempt.socket);
            outcome.console = attempt.console;
        }
        else if (state < 0 || (state == 0 && msUntil (attempt.deadline, now) <= 0))
        {
            outcome.failed.push_back (attempt.console);
        }
        else
        {
            ++slot;
            continue;
        }

        inFlight.erase (inFlight.begin() + (long) slot);
    }

    return outcome;
}
