#include "remote/OscAllowList.h"
#include "remote/OscRateLimiter.h"
#include "remote/OscSubscribers.h"

#include <gtest/gtest.h>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
} // namespace

TEST (OscLimits, RateLimiterRefillsAndForgetsTheOldest)
{
    OscRateLimiter limiter (100.0, 100.0, 2);
    const auto start = Clock::time_point() + std::chrono::hours (1);

    int taken = 0;

    while (limiter.take (1, start))
        ++taken;

    EXPECT_EQ (taken, 100) << "the burst";
    EXPECT_FALSE (limiter.take (1, start + milliseconds (9)));
    EXPECT_TRUE (limiter.take (1, start + milliseconds (11))) << "one token back after 10 ms";
    EXPECT_FALSE (limiter.take (1, start + milliseconds (11)));
    EXPECT_TRUE (limiter.take (2, start)) << "another sender has its own bucket";

    // A third key forgets key 2 (seen least recently), never more than two held.
    EXPECT_TRUE (limiter.take (3, start + milliseconds (12)));
    EXPECT_EQ (limiter.getNumKeys(), 2u);
    EXPECT_FALSE (limiter.take (1, start + milliseconds (12))) << "key 1 was kept, still empty";

    // A long quiet time refills no more than the burst.
    taken = 0;

    while (limiter.take (1, start + std::chrono::hours (1)))
        ++taken;

    EXPECT_EQ (taken, 100);
}

TEST (OscLimits, SubscribersRenewExpireAndStayBounded)
{
    OscSubscribers subscribers;
    const auto start = Clock::time_point() + std::chrono::hours (1);
    const OscSubscribers::Destination a { 0x7f000001u, 9000 }, b { 0x7f000001u, 9001 };

    EXPECT_EQ (subscribers.subscribe (a, start), OscSubscribers::Outcome::added);
    EXPECT_EQ (subscribers.subscribe (b, start + std::chrono::seconds (10)), OscSubscribers::Outcome::added);
    EXPECT_EQ (subscribers.nextExpiry(), start + OscSubscribers::defaultLifetime);

    EXPECT_EQ (subscribers.subscribe (a, start + std::chrono::seconds (30)), OscSubscribers::Outcome::renewed);
    EXPECT_EQ (subscribers.nextExpiry(), start + std::chrono::seconds (10) + OscSubscribers::defaultLifetime);

    EXPECT_EQ (subscribers.expire (start + std::chrono::seconds (69)), 0);
    EXPECT_EQ (subscribers.expire (start + std::chrono::seconds (70)), 1) << "b, 60 s after it subscribed";
    EXPECT_EQ (subscribers.getDestinations(), (std::vector<OscSubscribers::Destination> { a }));

    EXPECT_FALSE (subscribers.unsubscribe (b));
    EXPECT_TRUE (subscribers.unsubscribe (a));
    EXPECT_FALSE (subscribers.nextExpiry().has_value());

    for (int i = 0; i < OscSubscribers::maxSubscribers; ++i)
        EXPECT_EQ (subscribers.subscribe ({ 0x7f000001u, (std::uint16_t) (10000 + i) }, start), OscSubscribers::Outcome::added);

    EXPECT_EQ (subscribers.subscribe (a, start), OscSubscribers::Outcome::full);
    EXPECT_EQ (subscribers.subscribe ({ 0x7f000001u, 10000 }, start), OscSubscribers::Outcome::renewed) << "a renewal is never refused";
    subscribers.unsubscribe ({ 0x7f000001u, 10000 });
    EXPECT_EQ (subscribers.subscribe (a, start, 1), OscSubscribers::Outcome::full) << "one place taken by a TCP client";
}

TEST (OscLimits, AllowListParsesNetworksStrictly)
{
    struct Case
    {
        const char* text;
        bool parses;
        const char* shown;
    };

    const Case cases[] = {
        { "192.168.1.0/24", true, "192.168.1.0/24" },
        { "192.168.1.77/24", true, "192.168.1.0/24" },
        { "10.0.0.9", true, "10.0.0.9/32" },
        { "0.0.0.0/0", true, "0.0.0.0/0" },
        { "10.1.2.3/33", false, "" },
        { "10.1.2.3/", false, "" },
        { "10.1.2.3/-1", false, "" },
        { "10.1.2/24", false, "" },
        { "10.1.2.256/24", false, "" },
        { "10.01.2.3/24", false, "" },
        { "10.1.2.3.4/24", false, "" },
        { "host.example/24", false, "" },
        { "", false, "" },
    };

    for (const auto& c : cases)
    {
        const auto network = OscAllowList::Network::parse (c.text);
        EXPECT_EQ (network.has_value(), c.parses) << c.text;

        if (network)
        {
            EXPECT_EQ (network->toString(), juce::String (c.shown)) << c.text;
        }
    }

    const OscAllowList loopbackOnly;
    EXPECT_TRUE (loopbackOnly.isLoopbackOnly());
    EXPECT_TRUE (loopbackOnly.allows (IpAddress (0x7f000001u)));
    EXPECT_TRUE (loopbackOnly.allows (IpAddress (0x7f0000feu)));
    EXPECT_FALSE (loopbackOnly.allows (IpAddress (0xc0a80105u)));

    EXPECT_TRUE (OscAllowList ({ *OscAllowList::Network::parse ("127.0.0.0/8") }).isLoopbackOnly());
    EXPECT_FALSE (OscAllowList ({ *OscAllowList::Network::parse ("0.0.0.0/0") }).isLoopbackOnly());

    const OscAllowList lan ({ *OscAllowList::Network::parse ("192.168.1.0/24"), *OscAllowList::Network::parse ("10.0.0.9") });
    EXPECT_FALSE (lan.isLoopbackOnly());
    EXPECT_TRUE (lan.allows (IpAddress (0xc0a801ffu)));
    EXPECT_FALSE (lan.allows (IpAddress (0xc0a80201u)));
    EXPECT_TRUE (lan.allows (IpAddress (0x0a000009u)));
    EXPECT_FALSE (lan.allows (IpAddress (0x0a00000au)));
    EXPECT_TRUE (lan.allows (IpAddress (0x7f000001u))) << "loopback is always heard";
}
