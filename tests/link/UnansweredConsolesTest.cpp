// The search's memory of consoles that did not answer: by console and by
// the host that named it, bounded without a wipe.

#include "link/UnansweredConsoles.h"

#include <gtest/gtest.h>

namespace
{
UnansweredConsoles::Console console (juce::uint32 address, int port = 6455)
{
    return { IpAddress (address), port };
}

const IpAddress hostile (0xc0000263u);
const IpAddress other (0xc0000264u);
} // namespace

TEST (UnansweredConsoles, RemembersByConsoleAndByHostAndForgetsWhatAnswers)
{
    UnansweredConsoles memory;
    memory.failed (hostile, console (0x0a000001u));

    struct Case
    {
        const char* what;
        IpAddress sender;
        UnansweredConsoles::Console named;
        bool suspect;
    };

    const Case cases[] = {
        { "the console that failed", hostile, console (0x0a000001u), true },
        { "the console that failed, named by another host", other, console (0x0a000001u), true },
        { "a fresh console of the host that named it", hostile, console (0x0a000099u), true },
        { "the same address on another port, from another host", other, console (0x0a000001u, 6456), false },
        { "a fresh console of another host", other, console (0x0a000002u), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (memory.isSuspect (c.sender, c.named), c.suspect) << c.what;

    memory.answered (hostile, console (0x0a000001u));
    EXPECT_FALSE (memory.isSuspect (hostile, console (0x0a000001u))) << "a console that took a connection is forgotten, and its host";
    EXPECT_EQ (memory.size(), 0u);
}

TEST (UnansweredConsoles, AFloodPushesOutOnlyItsOwnHostsEntries)
{
    UnansweredConsoles memory;
    const auto early = console (0x0a630001u);
    memory.failed (other, early);

    // One host fails with far more names than it may keep, and many hosts fail once.
    for (juce::uint32 i = 0; i < 1000; ++i)
        memory.failed (hostile, console (0x0a000000u + i));

    EXPECT_TRUE (memory.isSuspect (other, early)) << "a flood from one host wiped another's failure";
    EXPECT_TRUE (memory.isSuspect (hostile, console (0x0a0000ffu))) << "the flooding host itself is still known";
    EXPECT_EQ (memory.size(), 1 + UnansweredConsoles::namesPerHost);

    for (juce::uint32 i = 0; i < 100; ++i)
        memory.failed (IpAddress (0xc0a80000u + i), console (0x0b000000u + i));

    EXPECT_LE (memory.size(), UnansweredConsoles::maxHosts * UnansweredConsoles::namesPerHost);
    EXPECT_TRUE (memory.isSuspect (IpAddress (0xc0a80063u), console (0x0b000063u))) << "the latest failure is kept";
}
