#include "remote/OscSubscribers.h"

#include <algorithm>

OscSubscribers::Outcome OscSubscribers::subscribe (Destination destination, Clock::time_point now, int others)
{
    const auto found = std::find (destinations.begin(), destinations.end(), destination);

    if (found != destinations.end())
    {
        renewed[(size_t) (found - destinations.begin())] = now;
        return Outcome::renewed;
    }

    if (size() + others >= maxSubscribers)
        return Outcome::full;

    destinations.push_back (destination);
    renewed.push_back (now);
    return Outcome::added;
}

bool OscSubscribers::unsubscribe (Destination destination)
{
    const auto found = std::find (destinations.begin(), destinations.end(), destination);

    if (found == destinations.end())
        return false;

    const auto index = found - destinations.begin();
    destinations.erase (found);
    renewed.erase (renewed.begin() + index);
    return true;
}

int OscSubscribers::expire (Clock::time_point now)
{
    int gone = 0;

    for (size_t i = destinations.size(); i-- > 0;)
    {
        if (now - renewed[i] >= lifetime)
        {
            destinations.erase (destinations.begin() + (std::ptrdiff_t) i);
            renewed.erase (renewed.begin() + (std::ptrdiff_t) i);
            ++gone;
        }
    }

    return gone;
}

std::optional<OscSubscribers::Clock::time_point> OscSubscribers::nextExpiry() const
{
    if (renewed.empty())
        return std::nullopt;

    return *std::min_element (renewed.begin(), renewed.end()) + lifetime;
}
