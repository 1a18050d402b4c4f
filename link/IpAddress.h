#pragma once

#include <juce_core/juce_core.h>

/**
    One IPv4 address, held as a 32-bit value in host byte order with the first
    number of the dotted form in the most significant byte (192.168.1.20 is
    0xC0A80114). A plain value: copied freely, owns nothing.
*/
class IpAddress final
{
public:
    /** 0.0.0.0. */
    constexpr IpAddress() noexcept = default;

    /** The address with this host-order value. */
    constexpr explicit IpAddress (juce::uint32 hostOrderValue) noexcept : value (hostOrderValue) {}

    /** Parses dotted text by the rules of inet_addr; text that does not parse gives 255.255.255.255. */
    explicit IpAddress (const juce::String& text);

    /** Dotted decimal text, most significant byte first, no leading zeros. */
    juce::String toString() const;

    /** The host-order value. */
    constexpr juce::uint32 toUint32() const noexcept { return value; }

    /** The value in network (big-endian) byte order. */
    juce::uint32 toNetworkUint32() const noexcept;

    constexpr bool isAny() const noexcept { return value == 0; }
    constexpr bool isBroadcast() const noexcept { return value == 0xffffffffu; }

    /** True only for 127.0.0.1. */
    constexpr bool isLocal() const noexcept { return value == 0x7f000001u; }

    /** True for every address of the loopback network, 127.0.0.0/8. */
    constexpr bool isLoopback() const noexcept { return (value >> 24) == 127u; }

    constexpr bool operator== (const IpAddress& other) const noexcept { return value == other.value; }
    constexpr bool operator!= (const IpAddress& other) const noexcept { return value != other.value; }

    /**
        Appends every IPv4 address of the machine's interfaces to the list, in the
        order the system gives them: loopback and interfaces that are down
        included, 255.255.255.255 left out. The list is not cleared, and an
        address it already holds is not added again. If the interfaces cannot be
        read, nothing is appended.
    */
    static void findAllIpAddresses (juce::Array<IpAddress>& result);

    static const IpAddress any; ///< 0.0.0.0
    static const IpAddress broadcast; ///< 255.255.255.255
    static const IpAddress localhost; ///< 127.0.0.1

private:
    juce::uint32 value = 0;
};

inline constexpr IpAddress IpAddress::any { 0u };
inline constexpr IpAddress IpAddress::broadcast { 0xffffffffu };
inline constexpr IpAddress IpAddress::localhost { 0x7f000001u };
