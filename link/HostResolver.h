#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Looks up the addresses of a console's host name, for a link given a fixed
    address. This one asks the system's resolver; a test derives its own.

    resolve() may block for as long as the name service takes, for ever
    included: LpNet calls it on a helper thread of its own, never on the link
    thread, and stops without waiting for it. It is called from that helper
    thread, one call at a time per link, and may outlive the link that asked.
*/
class HostResolver
{
public:
    HostResolver() = default;
    virtual ~HostResolver() = default;

    /**
        Every address of host as numeric text ("192.0.2.7", "::1"), IPv4 and
        IPv6 alike, in the order to try them and without repeats; empty when
        the name cannot be resolved. A numeric host gives itself.
    */
    virtual std::vector<juce::String> resolve (const juce::String& host);

private:
    JUCE_DECLARE_NON_COPYABLE (HostResolver)
};
