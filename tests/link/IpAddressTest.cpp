#include "link/IpAddress.h"
#include "network/TestNetwork.h"

#include <gtest/gtest.h>

#include <vector>

TEST (IpAddress, ConstantsAndPredicates)
{
    EXPECT_EQ (IpAddress().toUint32(), 0u);
    EXPECT_EQ (IpAddress::any.toUint32(), 0u);
    EXPECT_EQ (IpAddress::broadcast.toUint32(), 0xffffffffu);
    EXPECT_EQ (IpAddress::localhost.toUint32(), 0x7f000001u);

    EXPECT_TRUE (IpAddress::any.isAny());
    EXPECT_FALSE (IpAddress::localhost.isAny());
    EXPECT_TRUE (IpAddress::broadcast.isBroadcast());
    EXPECT_FALSE (IpAddress (0xfffffffeu).isBroadcast());
    EXPECT_TRUE (IpAddress (0x7f000001u).isLocal());
    EXPECT_FALSE (IpAddress (0x7f000002u).isLocal());

    EXPECT_TRUE (IpAddress (0xc0a80114u) == IpAddress (juce::String ("192.168.1.20")));
    EXPECT_TRUE (IpAddress (0xc0a80114u) != IpAddress (0xc0a80115u));
    EXPECT_FALSE (IpAddress (0xc0a80114u) != IpAddress (0xc0a80114u));

    IpAddress copy = IpAddress::localhost;
    copy = IpAddress (0x0a000001u);
    EXPECT_EQ (copy.toUint32(), 0x0a000001u);

    // In network order the high byte comes first in memory.
    const auto network = IpAddress (0xc0a80114u).toNetworkUint32();
    // Reading through unsigned char is allowed for an object of another type and shows the order
    // in memory, so the check holds on little-endian and big-endian hosts alike.
    const auto* bytes = reinterpret_cast<const unsigned char*> (&network);
    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0xc0, 0xa8, 0x01, 0x14 }));
}

TEST (IpAddress, TextConversions)
{
    struct Case
    {
        const char* text;
        juce::uint32 value;
        const char* printed;
    };

    const Case cases[] = {
        { "192.168.1.20", 0xc0a80114u, "192.168.1.20" },
        { "0.0.0.0", 0u, "0.0.0.0" },
        { "127.0.0.1", 0x7f000001u, "127.0.0.1" },
        { "255.255.255.255", 0xffffffffu, "255.255.255.255" },
        { "10.0.200.7", 0x0a00c807u, "10.0.200.7" },
        // inet_addr's own rules: short forms, hex and octal parts
        { "10.1", 0x0a000001u, "10.0.0.1" },
        { "0x7f.1", 0x7f000001u, "127.0.0.1" },
        { "010.0.0.1", 0x08000001u, "8.0.0.1" },
        { "3232235796", 0xc0a80114u, "192.168.1.20" },
        // text that does not parse gives 255.255.255.255
        { "console", 0xffffffffu, "255.255.255.255" },
        { "256.1.1.1", 0xffffffffu, "255.255.255.255" },
        { "1.2.3.4.5", 0xffffffffu, "255.255.255.255" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const IpAddress parsed { juce::String (c.text) };
        EXPECT_EQ (parsed.toUint32(), c.value);
        EXPECT_EQ (parsed.toString(), juce::String (c.printed));
        // Printing from the number as well shows that the text depends on the value and not on the
        // spelling it was parsed from: "10.1" and 0x0a000001 both print 10.0.0.1.
        EXPECT_EQ (IpAddress (c.value).toString(), juce::String (c.printed));
    }
}

TEST (IpAddress, FindAllAppendsEachAddressOnce)
{
    juce::Array<IpAddress> fresh;
    IpAddress::findAllIpAddresses (fresh);

    for (int i = 0; i < fresh.size(); ++i)
    {
        EXPECT_FALSE (fresh[i].isBroadcast());
        // indexOf gives the first match, so an address at index 1 that came again at index 3 would
        // give 1 there and fail.
        EXPECT_EQ (fresh.indexOf (fresh[i]), i) << "listed twice: " << fresh[i].toString();
    }

    // The rest needs loopback to be found, because it checks that an address already in the list
    // is not appended a second time.
    if (! fresh.contains (IpAddress::localhost))
        GTEST_SKIP() << "no loopback address is up here";

    const IpAddress foreign (0x0a090909u);
    juce::Array<IpAddress> list { foreign, IpAddress::localhost };
    IpAddress::findAllIpAddresses (list);

    ASSERT_GE (list.size(), 2);
    EXPECT_EQ (list[0], foreign);
    EXPECT_EQ (list[1], IpAddress::localhost);

    // Everything else follows, in the system's order, and nothing twice.
    juce::Array<IpAddress> expected { foreign, IpAddress::localhost };

    // Loopback is in both lists, so it keeps its place at index 1 and is passed over here.
    for (const auto& address : fresh)
        expected.addIfNotAlreadyThere (address);

    EXPECT_EQ (list, expected);
}
