#include "HostResolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

std::vector<juce::String> HostResolver::resolve (const juce::String& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type

    addrinfo* found = nullptr;

    if (getaddrinfo (host.toRawUTF8(), nullptr, &hints, &found) != 0)
        return {};

    std::vector<juce::String> addresses;

    for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        // Numeric text keeps an IPv6 scope ("fe80::1%eth0"), so a link-local console stays reachable.
        char text[NI_MAXHOST] = {};

        if (getnameinfo (entry->ai_addr, entry->ai_addrlen, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;

        const juce::String address (text);

        if (std::find (addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back (address);
    }

    freeaddrinfo (found);
    return addresses;
}
