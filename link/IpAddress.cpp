/*
 * Converts IPv4 addresses between text and a host-order number, and lists this machine's own.
 */
#include "IpAddress.h"

#include "Socket.h"
#include "SystemSocket.h"

IpAddress::IpAddress (const juce::String& text)
    : value (SystemSocket::parseIpv4 (text))
{
}

juce::String IpAddress::toString() const
{
    return juce::String ((value >> 24) & 0xff) + "."
           + juce::String ((value >> 16) & 0xff) + "."
           + juce::String ((value >> 8) & 0xff) + "."
           + juce::String (value & 0xff);
}

juce::uint32 IpAddress::toNetworkUint32() const noexcept
{
    return Socket::HostToNetworkUint32 (value);
}

void IpAddress::findAllIpAddresses (juce::Array<IpAddress>& result)
{
    // Adds to result without clearing it, so entries already there stay and repeats are dropped.
    for (const auto address : SystemSocket::listIpv4Addresses())
    {
        if (address != broadcast.toUint32())
            result.addIfNotAlreadyThere (IpAddress (address));
    }
}
