#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
    A token bucket for each of a bounded number of keys (senders, or
    destinations): each key may take up to burst at once and perSecond a
    second after. When the table is full, the key seen least recently is
    forgotten to make room, so the table never grows past maxKeys.

    The clock is passed in. Pure: no I/O; one thread at a time.
*/
class OscRateLimiter final
{
public:
    using Clock = std::chrono::steady_clock;

    OscRateLimiter (double perSecond, double burst, size_t maxKeys);

    /** Takes one token from key's bucket; false (and nothing taken) when it is empty. */
    bool take (std::uint64_t key, Clock::time_point now);

    size_t getNumKeys() const noexcept { return buckets.size(); }

private:
    struct Bucket final
    {
        std::uint64_t key;
        double tokens;
        Clock::time_point updated;
    };

    double perSecond, burst;
    size_t maxKeys;
    std::vector<Bucket> buckets;
};
