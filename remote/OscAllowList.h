#pragma once

#include "link/IpAddress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/**
    Which senders the OSC server hears: loopback always, and the networks
    named on top of it. A plain value.
*/
class OscAllowList final
{
public:
    /** An IPv4 network: an address and how many leading bits of it count. */
    struct Network final
    {
        IpAddress address; // with the bits past the prefix cleared
        int bits = 32;

        bool contains (IpAddress candidate) const noexcept;
        juce::String toString() const;

        /** "A.B.C.D/BITS" (BITS 0 to 32), or "A.B.C.D" for one host; nothing if the text is not that. */
        static std::optional<Network> parse (const juce::String& text);

        bool operator== (const Network& other) const noexcept { return address == other.address && bits == other.bits; }
    };

    OscAllowList() = default;
    explicit OscAllowList (std::vector<Network> networks);

    bool allows (IpAddress sender) const noexcept;

    /** True when nothing beyond loopback is allowed. */
    bool isLoopbackOnly() const noexcept;

    const std::vector<Network>& getNetworks() const noexcept { return networks; }

private:
    std::vector<Network> networks;
};
