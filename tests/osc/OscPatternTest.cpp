#include "remote/OscPattern.h"

#include <gtest/gtest.h>

#include <string>

TEST (OscPattern, MatchesAsOscSays)
{
    struct Case
    {
        const char* pattern;
        const char* address;
        bool matches;
    };

    const Case cases[] = {
        { "/corvel/stop", "/corvel/stop", true },
        { "/corvel/stop", "/corvel/stops", false },
        { "/corvel/sto", "/corvel/stop", false },
        { "/corvel/?top", "/corvel/stop", true },
        { "/corvel/?", "/corvel/", false },
        { "/corvel/*", "/corvel/stop", true },
        { "/corvel/*", "/corvel/", true },
        { "/corvel/*", "/corvel/recall/1/fire", false }, // '*' stops at a slash
        { "/*/*", "/corvel/stop", true },
        { "/*", "/corvel/stop", false },
        { "/corvel/recall/*/fire", "/corvel/recall/12/fire", true },
        { "/corvel/recall/1*/fire", "/corvel/recall/1/fire", true },
        { "/corvel/recall/*2/fire", "/corvel/recall/12/fire", true },
        { "/corvel/recall/*2*/fire", "/corvel/recall/2/fire", true },
        { "/corvel/recall/*3/fire", "/corvel/recall/12/fire", false },
        { "/corvel/recall/[1-3]/fire", "/corvel/recall/2/fire", true },
        { "/corvel/recall/[1-3]/fire", "/corvel/recall/4/fire", false },
        { "/corvel/recall/[!1-3]/fire", "/corvel/recall/4/fire", true },
        { "/corvel/recall/[!1-3]/fire", "/corvel/recall/2/fire", false },
        { "/corvel/recall/[13]/fire", "/corvel/recall/3/fire", true },
        { "/corvel/recall/[13]/fire", "/corvel/recall/2/fire", false },
        { "/corvel/recall/[1-]/fire", "/corvel/recall/-/fire", true }, // a trailing minus is itself
        { "/corvel/recall/[a!]/fire", "/corvel/recall/!/fire", true }, // '!' only negates first
        { "/corvel/recall/[]/fire", "/corvel/recall/1/fire", false },
        { "/corvel/recall/[1-3/fire", "/corvel/recall/2/fire", false }, // unclosed
        { "/corvel/recall/[1-3]/fire", "/corvel/recall/12/fire", false },
        { "/corvel/recall/[1-4][0-9]/fire", "/corvel/recall/48/fire", true },
        { "/corvel/{stop,tap}", "/corvel/tap", true },
        { "/corvel/{stop,tap}", "/corvel/step", false },
        { "/corvel/{st,ta}*", "/corvel/step", true },
        { "/corvel/{sto,stop}", "/corvel/stop", true }, // the longer choice is tried too
        { "/corvel/s{,t}op", "/corvel/sop", true },
        { "/corvel/{stop,tap", "/corvel/stop", false }, // unclosed
        { "/corvel/gm/*{on,off}", "/corvel/gm/fadeoff", true },
        { "/corvel/gm/*{on,off}", "/corvel/gm/fade", false },
        { "/corvel/page/{next,previous}", "/corvel/page/previous", true },
        { "/corvel/*/*/fire", "/corvel/recall/7/fire", true },
        { "/corvel/page", "/corvel/page/next", false },
        { "/corvel/page/*", "/corvel/page", false },
        { "/corvel//stop", "/corvel/stop", false }, // no '//' in OSC 1.0
    };

    for (const auto& c : cases)
        EXPECT_EQ (OscPattern::matches (c.pattern, c.address), c.matches) << c.pattern << " against " << c.address;
}

TEST (OscPattern, HostilePatternsEndQuicklyAndLongOnesMatchNothing)
{
    // Backtracking without memory would take 30^20 steps here.
    std::string stars = "/";

    for (int i = 0; i < 20; ++i)
        stars += "*a";

    EXPECT_FALSE (OscPattern::matches (stars + "b", "/" + std::string (30, 'a')));
    EXPECT_TRUE (OscPattern::matches (stars, "/" + std::string (30, 'a')));

    std::string longest = "/" + std::string (OscPattern::maxLength - 2, '?') + "*";
    EXPECT_TRUE (OscPattern::matches (longest, "/" + std::string (OscPattern::maxLength - 2, 'x')));
    EXPECT_FALSE (OscPattern::matches (longest + "*", "/" + std::string (OscPattern::maxLength - 2, 'x')));
}

TEST (OscPattern, TellsPatternsFromPlainAddresses)
{
    EXPECT_FALSE (OscPattern::isPattern ("/corvel/recall/1/fire"));

    for (const char* pattern : { "/corvel/?", "/corvel/*", "/corvel/[a]", "/corvel/{a}" })
        EXPECT_TRUE (OscPattern::isPattern (pattern)) << pattern;
}
