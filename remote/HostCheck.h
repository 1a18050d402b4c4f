#pragma once

#include "link/IpAddress.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    Whether a request was meant for Corvel: its Host names one of the
    machine's own IPv4 addresses, localhost or 127.0.0.1 (with Corvel's port,
    or no port), so that a page elsewhere cannot reach Corvel through a name
    of its own that it points at this machine (DNS rebinding). A WebSocket
    must also come from Corvel's own page: its Origin is http:// and the
    same host.

    Never instantiated; everything here is static.
*/
class HostCheck final
{
public:
    HostCheck() = delete;

    /** True when host (a Host header's value) names this machine as ownAddresses lists it, on port. */
    static bool isOwnHost (const juce::String& host, const juce::Array<IpAddress>& ownAddresses, int port);

    /** True when origin (an Origin header's value) is Corvel's own page as served to host. */
    static bool isOwnOrigin (const juce::String& origin, const juce::String& host);

    /** The address part of a well-formed dotted IPv4 host (no port), or none. */
    static std::optional<IpAddress> parseDottedAddress (const juce::String& text);
};
