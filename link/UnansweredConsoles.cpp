#include "UnansweredConsoles.h"

#include <algorithm>

void UnansweredConsoles::failed (const IpAddress& sender, const Console& console)
{
    auto host = std::find_if (hosts.begin(), hosts.end(), [&] (const Host& h)
        { return h.sender == sender; });

    Host entry;

    if (host != hosts.end())
    {
        entry = std::move (*host);
        hosts.erase (host);
    }
    else
    {
        entry.sender = sender;

        if (hosts.size() >= maxHosts)
            hosts.erase (hosts.begin());
    }

    auto& names = entry.names;
    names.erase (std::remove (names.begin(), names.end(), console), names.end());

    if (names.size() >= namesPerHost)
        names.erase (names.begin());

    names.push_back (console);
    hosts.push_back (std::move (entry));
}

void UnansweredConsoles::answered (const IpAddress& sender, const Console& console)
{
    for (auto& host : hosts)
        host.names.erase (std::remove (host.names.begin(), host.names.end(), console), host.names.end());

    hosts.erase (std::remove_if (hosts.begin(), hosts.end(), [&] (const Host& h)
                     { return h.sender == sender || h.names.empty(); }),
        hosts.end());
}

bool UnansweredConsoles::isSuspect (const IpAddress& sender, const Console& console) const
{
    return std::any_of (hosts.begin(), hosts.end(), [&] (const Host& h)
        { return h.sender == sender || std::find (h.names.begin(), h.names.end(), console) != h.names.end(); });
}

bool UnansweredConsoles::hasFailed (const Console& console) const
{
    return std::any_of (hosts.begin(), hosts.end(), [&] (const Host& h)
        { return std::find (h.names.begin(), h.names.end(), console) != h.names.end(); });
}

size_t UnansweredConsoles::size() const noexcept
{
    size_t count = 0;

    for (const auto& host : hosts)
        count += host.names.size();

    return count;
}
