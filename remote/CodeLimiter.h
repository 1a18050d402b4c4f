#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <map>

/**
    Counts wrong pairing codes and says when trying another must wait: at
    most perAddressLimit wrong codes in a minute from one address and
    overallLimit from all of them together. While limited, a code is not
    even looked at, so guessing on gains nothing. Pairing by the QR address
    is never limited.

    Times are milliseconds on any steady clock, handed in, so the class is
    tested without waiting. Memory stays bounded however many addresses
    try. Not thread-safe: one thread uses it.
*/
class CodeLimiter final
{
public:
    static constexpr int perAddressLimit = 5;
    static constexpr int overallLimit = 20;
    static constexpr juce::int64 windowMs = 60000;

    /** Addresses remembered at most; the oldest go first beyond it. */
    static constexpr size_t maxAddresses = 1024;

    CodeLimiter() = default;

    /** 0 when a code from address may be tried now, else the whole seconds to wait (at least 1). */
    int secondsToWait (const juce::String& address, juce::int64 nowMs);

    /** Notes a wrong code from address. */
    void noteWrongCode (const juce::String& address, juce::int64 nowMs);

private:
    void forgetBefore (juce::int64 cutoffMs);
    static int secondsUntil (juce::int64 thenMs, juce::int64 nowMs);

    std::map<juce::String, std::deque<juce::int64>> byAddress;
    std::deque<juce::int64> overall;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CodeLimiter)
};
