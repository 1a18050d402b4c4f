#include "HostCheck.h"

std::optional<IpAddress> HostCheck::parseDottedAddress (const juce::String& text)
{
    // Four decimal numbers, no leading zeros, nothing else: the one spelling
    // IpAddress writes back, so that 0x7f.1 or 127.000.0.1 never pass.
    if (text.isEmpty() || ! text.containsOnly ("0123456789."))
        return std::nullopt;

    const IpAddress address (text);

    if (address.toString() != text)
        return std::nullopt;

    return address;
}

bool HostCheck::isOwnHost (const juce::String& host, const juce::Array<IpAddress>& ownAddresses, int port)
{
    auto name = host;

    if (host.containsChar (':'))
    {
        const auto portText = host.fromLastOccurrenceOf (":", false, false);
        name = host.upToLastOccurrenceOf (":", false, false);

        if (portText.isEmpty() || portText.length() > 5 || ! portText.containsOnly ("0123456789") || portText.getIntValue() != port)
            return false;
    }

    if (name.equalsIgnoreCase ("localhost"))
        return true;

    const auto address = parseDottedAddress (name);
    return address.has_value() && (*address == IpAddress::localhost || ownAddresses.contains (*address));
}

bool HostCheck::isOwnOrigin (const juce::String& origin, const juce::String& host)
{
    return host.isNotEmpty() && origin.equalsIgnoreCase ("http://" + host);
}
