#include "remote/OscAllowList.h"

namespace
{
juce::uint32 maskOf (int bits) noexcept
{
    return bits <= 0 ? 0u : (juce::uint32) (0xffffffffull << (32 - bits));
}

/** A decimal number of at most digits digits, no sign, no leading zero. */
std::optional<int> parseNumber (const juce::String& text, int maxDigits, int maxValue)
{
    if (text.isEmpty() || text.length() > maxDigits || ! text.containsOnly ("0123456789") || (text.length() > 1 && text[0] == '0'))
        return std::nullopt;

    const auto value = text.getIntValue();
    return value <= maxValue ? std::optional<int> (value) : std::nullopt;
}
} // namespace

bool OscAllowList::Network::contains (IpAddress candidate) const noexcept
{
    return (candidate.toUint32() & maskOf (bits)) == address.toUint32();
}

juce::String OscAllowList::Network::toString() const
{
    return address.toString() + "/" + juce::String (bits);
}

std::optional<OscAllowList::Network> OscAllowList::Network::parse (const juce::String& text)
{
    const auto slash = text.indexOfChar ('/');
    const auto addressText = slash < 0 ? text : text.substring (0, slash);
    int bits = 32;

    if (slash >= 0)
    {
        const auto parsed = parseNumber (text.substring (slash + 1), 2, 32);

        if (! parsed)
            return std::nullopt;

        bits = *parsed;
    }

    juce::StringArray parts;
    parts.addTokens (addressText, ".", "");

    if (parts.size() != 4)
        return std::nullopt;

    juce::uint32 value = 0;

    for (const auto& part : parts)
    {
        const auto number = parseNumber (part, 3, 255);

        if (! number)
            return std::nullopt;

        value = (value << 8) | (juce::uint32) *number;
    }

    return Network { IpAddress (value & maskOf (bits)), bits };
}

OscAllowList::OscAllowList (std::vector<Network> networksToAllow)
    : networks (std::move (networksToAllow))
{
}

bool OscAllowList::allows (IpAddress sender) const noexcept
{
    if (sender.isLoopback())
        return true;

    for (const auto& network : networks)
        if (network.contains (sender))
            return true;

    return false;
}

bool OscAllowList::isLoopbackOnly() const noexcept
{
    for (const auto& network : networks)
        if (network.bits < 8 || ! network.address.isLoopback())
            return false;

    return true;
}
