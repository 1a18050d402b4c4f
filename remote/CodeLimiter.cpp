#include "CodeLimiter.h"

int CodeLimiter::secondsUntil (juce::int64 thenMs, juce::int64 nowMs)
{
    return (int) juce::jmax ((juce::int64) 1, (thenMs - nowMs + 999) / 1000);
}

void CodeLimiter::forgetBefore (juce::int64 cutoffMs)
{
    while (! overall.empty() && overall.front() <= cutoffMs)
        overall.pop_front();

    for (auto it = byAddress.begin(); it != byAddress.end();)
    {
        auto& times = it->second;

        while (! times.empty() && times.front() <= cutoffMs)
            times.pop_front();

        it = times.empty() ? byAddress.erase (it) : std::next (it);
    }
}

int CodeLimiter::secondsToWait (const juce::String& address, juce::int64 nowMs)
{
    forgetBefore (nowMs - windowMs);
    int wait = 0;

    if ((int) overall.size() >= overallLimit)
        wait = secondsUntil (overall[overall.size() - (size_t) overallLimit] + windowMs, nowMs);

    if (const auto found = byAddress.find (address); found != byAddress.end() && (int) found->second.size() >= perAddressLimit)
    {
        const auto& times = found->second;
        wait = juce::jmax (wait, secondsUntil (times[times.size() - (size_t) perAddressLimit] + windowMs, nowMs));
    }

    return wait;
}

void CodeLimiter::noteWrongCode (const juce::String& address, juce::int64 nowMs)
{
    forgetBefore (nowMs - windowMs);

    overall.push_back (nowMs);

    while ((int) overall.size() > overallLimit)
        overall.pop_front();

    if (byAddress.size() >= maxAddresses && byAddress.find (address) == byAddress.end())
    {
        // Make room by the address whose last wrong code is oldest.
        auto oldest = byAddress.begin();

        for (auto it = byAddress.begin(); it != byAddress.end(); ++it)
            if (it->second.back() < oldest->second.back())
                oldest = it;

        byAddress.erase (oldest);
    }

    auto& times = byAddress[address];
    times.push_back (nowMs);

    while ((int) times.size() > perAddressLimit)
        times.pop_front();
}
