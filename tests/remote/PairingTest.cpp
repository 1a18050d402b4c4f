#include "remote/AccessControl.h"
#include "remote/CodeLimiter.h"
#include "remote/HostCheck.h"
#include "remote/PairingSecrets.h"
#include "remote/SecureRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
PairingSecrets makeSecrets()
{
    auto secrets = PairingSecrets::make();
    EXPECT_TRUE (secrets.has_value());
    return secrets.value_or (PairingSecrets {});
}

juce::String wrongCodeFor (const PairingSecrets& secrets)
{
    return secrets.code == "000000" ? "000001" : "000000";
}
} // namespace

TEST (PairingSecrets, FreshEachTimeAndWellFormed)
{
    std::set<juce::String> tokens, codes;

    for (int i = 0; i < 50; ++i)
    {
        const auto secrets = makeSecrets();
        EXPECT_EQ (secrets.token.length(), 2 * PairingSecrets::tokenBytes);
        EXPECT_TRUE (secrets.token.containsOnly ("0123456789abcdef"));
        EXPECT_NE (secrets.token, secrets.viewOnlyToken);
        EXPECT_TRUE (PairingSecrets::isWellFormedCode (secrets.code)) << secrets.code;
        tokens.insert (secrets.token);
        tokens.insert (secrets.viewOnlyToken);
        codes.insert (secrets.code);
    }

    EXPECT_EQ (tokens.size(), 100u);
    EXPECT_GT (codes.size(), 40u); // six digits: a repeat in 50 draws is rare, many would be a fault
}

TEST (SecureRandom, NumbersBelowALimitCoverItEvenly)
{
    std::array<int, 6> counts {};

    for (int i = 0; i < 6000; ++i)
    {
        juce::uint32 value = 99;
        ASSERT_TRUE (SecureRandom::makeBelow (6, value));
        ASSERT_LT (value, 6u);
        ++counts[value];
    }

    for (auto count : counts)
        EXPECT_NEAR (count, 1000, 200);
}

TEST (PairingSecrets, SecretsMatchOnlyWhenEqual)
{
    struct Case
    {
        const char *a, *b;
        bool match;
    };

    const Case cases[] = {
        { "0123abcd", "0123abcd", true },
        { "0123abcd", "0123abce", false },
        { "0123abcd", "0123abc", false },
        { "", "", false },
        { "123456", "1234567", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PairingSecrets::secretsMatch (c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST (CodeLimiter, FiveWrongCodesAMinutePerAddress)
{
    CodeLimiter limiter;
    const juce::int64 start = 1000000;

    for (int i = 0; i < CodeLimiter::perAddressLimit; ++i)
    {
        EXPECT_EQ (limiter.secondsToWait ("10.0.0.2", start + i * 1000), 0) << i;
        limiter.noteWrongCode ("10.0.0.2", start + i * 1000);
    }

    // The sixth waits until the first is a minute old; another address does not.
    EXPECT_EQ (limiter.secondsToWait ("10.0.0.2", start + 5000), 55);
    EXPECT_EQ (limiter.secondsToWait ("10.0.0.2", start + 59500), 1);
    EXPECT_EQ (limiter.secondsToWait ("10.0.0.3", start + 5000), 0);
    EXPECT_EQ (limiter.secondsToWait ("10.0.0.2", start + 60000), 0);
    EXPECT_EQ (limiter.secondsToWait ("10.0.0.2", start + 60001), 0);
}

TEST (CodeLimiter, TwentyWrongCodesAMinuteOverall)
{
    CodeLimiter limiter;

    for (int i = 0; i < CodeLimiter::overallLimit; ++i)
        limiter.noteWrongCode ("10.0.1." + juce::String (i), i * 100);

    EXPECT_EQ (limiter.secondsToWait ("10.0.2.1", 2000), 58);
    EXPECT_EQ (limiter.secondsToWait ("10.0.2.1", 60001), 0);
}

TEST (CodeLimiter, ManyAddressesStayBounded)
{
    CodeLimiter limiter;

    // More addresses than are remembered: the limiter keeps working and the
    // newest address is still limited.
    for (size_t i = 0; i < CodeLimiter::maxAddresses + 100; ++i)
        for (int k = 0; k < CodeLimiter::perAddressLimit; ++k)
            limiter.noteWrongCode ("a" + juce::String ((int) i), 1000);

    EXPECT_GT (limiter.secondsToWait ("a" + juce::String ((int) CodeLimiter::maxAddresses + 99), 1000), 0);
}

TEST (HostCheck, OwnAddressesLocalhostAndThePortOnly)
{
    const juce::Array<IpAddress> own { IpAddress ("192.168.1.20"), IpAddress ("10.1.2.3") };

    struct Case
    {
        const char* host;
        bool own;
    };

    const Case cases[] = {
        { "192.168.1.20", true },
        { "192.168.1.20:6470", true },
        { "10.1.2.3:6470", true },
        { "localhost", true },
        { "LocalHost:6470", true },
        { "127.0.0.1:6470", true },
        { "192.168.1.20:6471", false }, // another port
        { "192.168.1.21", false }, // not this machine
        { "corvel.example.org", false }, // a name that may point anywhere
        { "192.168.1.20.nip.io", false },
        { "0xc0.168.1.20", false }, // other spellings of an address
        { "192.168.001.020", false },
        { "3232235796", false },
        { "localhost.", false },
        { "[::1]:6470", false },
        { "192.168.1.20:", false },
        { "192.168.1.20:abc", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostCheck::isOwnHost (c.host, own, 6470), c.own) << c.host;
}

TEST (HostCheck, OriginMustBeCorvelsOwnPage)
{
    struct Case
    {
        const char *origin, *host;
        bool own;
    };

    const Case cases[] = {
        { "http://192.168.1.20:6470", "192.168.1.20:6470", true },
        { "http://localhost:6470", "localhost:6470", true },
        { "https://192.168.1.20:6470", "192.168.1.20:6470", false },
        { "http://evil.example:6470", "192.168.1.20:6470", false },
        { "http://192.168.1.20", "192.168.1.20:6470", false },
        { "null", "192.168.1.20:6470", false },
        { "", "192.168.1.20:6470", false },
        { "http://", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostCheck::isOwnOrigin (c.origin, c.host), c.own) << c.origin << " for " << c.host;
}

TEST (AccessControl, TokensPairOnlyWhileOpenAndOnlyTheCurrentOnes)
{
    AccessControl access;
    const auto first = makeSecrets();
    access.setSecrets (first);

    EXPECT_EQ (access.pairWithToken (first.token, "10.0.0.2", {}).outcome, AccessControl::Outcome::expired) << "closed";

    access.setPairingOpen (true);
    const auto paired = access.pairWithToken (first.token, "10.0.0.2", {});
    ASSERT_EQ (paired.outcome, AccessControl::Outcome::paired);
    EXPECT_GE (paired.sessionSecret.length(), 32);

    const auto* device = access.findByCookie ("a=b; corvel_session=" + paired.sessionSecret + "; c=d");
    ASSERT_NE (device, nullptr);
    EXPECT_FALSE (device->viewOnly);

    const auto viewer = access.pairWithToken (first.viewOnlyToken, "10.0.0.3", {});
    ASSERT_EQ (viewer.outcome, AccessControl::Outcome::paired);
    ASSERT_NE (access.findByCookie ("corvel_session=" + viewer.sessionSecret), nullptr);
    EXPECT_TRUE (access.findByCookie ("corvel_session=" + viewer.sessionSecret)->viewOnly);

    EXPECT_EQ (access.pairWithToken (first.token.dropLastCharacters (1) + "x", "10.0.0.4", {}).outcome, AccessControl::Outcome::expired);
    EXPECT_EQ (access.pairWithToken ({}, "10.0.0.4", {}).outcome, AccessControl::Outcome::expired);

    // Renewed: the old token pairs nothing, the old sessions stay.
    access.setSecrets (makeSecrets());
    EXPECT_EQ (access.pairWithToken (first.token, "10.0.0.2", {}).outcome, AccessControl::Outcome::expired);
    EXPECT_EQ (access.pairWithCode (first.code, "10.0.0.2", {}, 0).outcome, AccessControl::Outcome::wrongCode);
    EXPECT_NE (access.findByCookie ("corvel_session=" + paired.sessionSecret), nullptr);
}

TEST (AccessControl, TheCodePairsWhilePairingIsClosedAndIsLimited)
{
    AccessControl access;
    const auto secrets = makeSecrets();
    access.setSecrets (secrets);

    for (int i = 0; i < CodeLimiter::perAddressLimit; ++i)
        EXPECT_EQ (access.pairWithCode (wrongCodeFor (secrets), "10.0.0.9", {}, 1000).outcome, AccessControl::Outcome::wrongCode);

    // Limited: even the right code waits, and says how long.
    const auto limited = access.pairWithCode (secrets.code, "10.0.0.9", {}, 2000);
    EXPECT_EQ (limited.outcome, AccessControl::Outcome::limited);
    EXPECT_EQ (limited.retryAfterSeconds, 59);

    // Another address, and the QR token, are not held back.
    EXPECT_EQ (access.pairWithCode (secrets.code, "10.0.0.8", {}, 2000).outcome, AccessControl::Outcome::paired);
    access.setPairingOpen (true);
    EXPECT_EQ (access.pairWithToken (secrets.token, "10.0.0.9", {}).outcome, AccessControl::Outcome::paired);

    EXPECT_EQ (access.pairWithCode (secrets.code, "10.0.0.9", {}, 62000).outcome, AccessControl::Outcome::paired);

    for (const auto* malformed : { "", "12345", "1234567", "12345a", " 123456" })
        EXPECT_EQ (access.pairWithCode (malformed, "10.0.0.7", {}, 70000).outcome, AccessControl::Outcome::wrongCode) << malformed;
}

TEST (AccessControl, SixteenDevicesConnectAtOnceAndForgettingEndsASession)
{
    AccessControl access;
    const auto secrets = makeSecrets();
    access.setSecrets (secrets);
    access.setPairingOpen (true);

    std::vector<AccessControl::PairResult> devices;

    for (int i = 0; i <= AccessControl::maxDevices; ++i)
    {
        devices.push_back (access.pairWithToken (secrets.token, "10.0.0." + juce::String (i), {}));
        ASSERT_EQ (devices.back().outcome, AccessControl::Outcome::paired);
    }

    for (int i = 0; i < AccessControl::maxDevices; ++i)
    {
        ASSERT_TRUE (access.mayConnect (devices[(size_t) i].deviceId));
        access.connectionOpened (devices[(size_t) i].deviceId, "10.0.0.99");
    }

    const auto& last = devices.back().deviceId;
    EXPECT_FALSE (access.mayConnect (last));
    EXPECT_TRUE (access.mayConnect (devices[0].deviceId)) << "a second tab of a connected device";
    EXPECT_EQ (access.findDevice (devices[0].deviceId)->address, "10.0.0.99");

    access.connectionClosed (devices[3].deviceId);
    EXPECT_TRUE (access.mayConnect (last));

    EXPECT_TRUE (access.forget (devices[5].deviceId));
    EXPECT_FALSE (access.forget (devices[5].deviceId));
    EXPECT_EQ (access.findByCookie ("corvel_session=" + devices[5].sessionSecret), nullptr);
    EXPECT_EQ (access.getDevices().size(), (size_t) AccessControl::maxDevices);
}

TEST (AccessControl, RememberedSessionsStayBounded)
{
    AccessControl access;
    const auto secrets = makeSecrets();
    access.setSecrets (secrets);
    access.setPairingOpen (true);

    const auto first = access.pairWithToken (secrets.token, "10.0.0.1", {});
    access.connectionOpened (first.deviceId, "10.0.0.1");
    const auto second = access.pairWithToken (secrets.token, "10.0.0.2", {});

    for (int i = 0; i < AccessControl::maxSessions; ++i)
        ASSERT_EQ (access.pairWithToken (secrets.token, "10.0.1.1", {}).outcome, AccessControl::Outcome::paired);

    EXPECT_EQ ((int) access.getDevices().size(), AccessControl::maxSessions);
    EXPECT_NE (access.findByCookie ("corvel_session=" + first.sessionSecret), nullptr) << "a connected device stays";
    EXPECT_EQ (access.findByCookie ("corvel_session=" + second.sessionSecret), nullptr) << "the oldest unconnected made room";
}

TEST (AccessControl, CookiesAndDeviceNames)
{
    EXPECT_EQ (AccessControl::makeSetCookie ("ab12"), "corvel_session=ab12; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ (AccessControl::findSessionCookie ("x=1;corvel_session=ff00 ; y=2"), "ff00");
    EXPECT_EQ (AccessControl::findSessionCookie ("xcorvel_session=ff00"), "");
    EXPECT_EQ (AccessControl::findSessionCookie (""), "");

    struct Case
    {
        const char *agent, *name;
    };

    const Case cases[] = {
        { "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1", "Safari on iPhone" },
        { "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0 Mobile/15E148 Safari/604.1", "Chrome on iPad" },
        { "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36", "Chrome on Android" },
        { "Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0", "Firefox on Android" },
        { "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36", "Chrome on Linux" },
        { "curl/7.88.1", "Browser" },
        { "", "Browser" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AccessControl::describeUserAgent (c.agent), c.name) << c.agent;
}
