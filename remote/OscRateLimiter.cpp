#include "remote/OscRateLimiter.h"

#include <algorithm>

OscRateLimiter::OscRateLimiter (double perSecondToUse, double burstToUse, size_t maxKeysToUse)
    : perSecond (perSecondToUse),
      burst (burstToUse),
      maxKeys (std::max<size_t> (1, maxKeysToUse))
{
}

bool OscRateLimiter::take (std::uint64_t key, Clock::time_point now)
{
    auto bucket = std::find_if (buckets.begin(), buckets.end(), [key] (const Bucket& b)
        { return b.key == key; });

    if (bucket == buckets.end())
    {
        if (buckets.size() >= maxKeys)
            buckets.erase (std::min_element (buckets.begin(), buckets.end(), [] (const Bucket& a, const Bucket& b)
                { return a.updated < b.updated; }));

        buckets.push_back ({ key, burst, now });
        bucket = buckets.end() - 1;
    }
    else if (now > bucket->updated)
    {
        const auto seconds = std::chrono::duration<double> (now - bucket->updated).count();
        bucket->tokens = std::min (burst, bucket->tokens + seconds * perSecond);
        bucket->updated = now;
    }

    if (bucket->tokens < 1.0)
        return false;

    bucket->tokens -= 1.0;
    return true;
}
