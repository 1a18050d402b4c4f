#include "HostResolver.h"

#include "SystemSocket.h"

#include <algorithm>

std::vector<juce::String> HostResolver::resolve (const juce::String& host)
{
    std::vector<juce::String> addresses;

    // One entry per address, not one per socket type; the port is not used.
    for (const auto& entry : SystemSocket::resolve (host, 0, SystemSocket::Type::stream, false))
    {
        // Numeric text keeps an IPv6 scope ("fe80::1%eth0"), so a link-local console stays reachable.
        const auto address = SystemSocket::toNumericText (entry);

        if (address.isNotEmpty() && std::find (addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back (address);
    }

    return addresses;
}
