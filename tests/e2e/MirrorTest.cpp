// The real Corvel window as a live mirror of the console: what the desk
// changes reaches the tiles, recalls put out by another one go out on screen,
// and over a slow link nothing the operator does waits for the replies of a
// refresh. Each test starts its own X server, console and Corvel.

#include "WindowTestFixture.h"
#include "wire/WireFrames.h"

namespace
{
using namespace WindowTesting;

TEST_F (WindowTest, WhatTheDeskChangesShowsOnTheTilesAndThePageLabel)
{
    waitForFirstRefresh();
    expectDeskChangesToShow();
}

class ExclusiveRecalls : public WindowTest
{
protected:
    std::vector<std::string> consoleArguments() const override { return { "--exclusive-recalls" }; }

    /** Clicks a tile, moves the pointer off it, and waits until Corvel has read the recall back in that state and drawn it. */
    void pressAndAwaitLamp (juce::Rectangle<int> tile, int recall, bool active)
    {
        const auto since = mark();
        driver().click (tile.getCentre());
        driver().moveTo (panel().getPanelBounds().getTopLeft() + juce::Point<int> (2, 2));

        EXPECT_TRUE (waitUntil ([&]
            {
                const auto events = console->eventsSnapshot();
                return std::any_of (events.begin() + (std::ptrdiff_t) std::min (since, events.size()), events.end(), [&] (const juce::var& e)
                    { return e.getProperty ("event", {}).toString() == "query" && (int) e.getProperty ("recall", -1) == recall
                             && (bool) e.getProperty ("active", ! active) == active; }); }))
            << "Corvel did not read recall " << recall << " back";
        settledHash (panel().getPanelBounds());
    }
};

TEST_F (ExclusiveRecalls, FiringARecallPutsTheLitOneOutOnScreen)
{
    waitForFirstRefresh();

    const auto third = panel().recallButton (2);
    const auto fifth = panel().recallButton (4);
    const auto thirdOff = settledPicture (third);
    const auto fifthOff = settledPicture (fifth);

    pressAndAwaitLamp (third, 2, true);
    EXPECT_GT (changeFrom (thirdOff, third), lampChange) << "recall 3 did not light when pressed";

    pressAndAwaitLamp (fifth, 4, true);
    EXPECT_GT (changeFrom (fifthOff, fifth), lampChange) << "recall 5 did not light when pressed";
    EXPECT_LE (changeFrom (thirdOff, third), tileUnchanged) << "recall 5 put recall 3 out at the console, but its tile stayed lit";
    session->shoot ("exclusive");
}

/** Every reply leaves the console 300 ms after its query came: a slow link. */
class SlowLink : public WindowTest
{
protected:
    std::vector<std::string> consoleArguments() const override { return { "--reply-delay", std::to_string (replyDelayMs) }; }

    static constexpr int replyDelayMs = 300;

    /** Clicks the bank button and waits until the console has the queries of the refresh that follows. */
    void startBankRefresh()
    {
        since = mark();
        driver().quickClick (panel().element (Layout::functionButton).getCentre());
        const auto wanted = range (12, 23);
        ASSERT_TRUE (TestNetwork::waitUntil ([&]
            {
                const auto recalls = ConsoleEvents::recallQueriesSince (*console, since);
                return std::search (recalls.begin(), recalls.end(), wanted.begin(), wanted.end()) != recalls.end(); },
            eventTimeoutMs))
            << "the bank button did not start a refresh";
        refreshAsked = mark();
    }

    /** True while the console has not yet let the refresh's replies go. */
    bool refreshRepliesHeld() const
    {
        const auto events = console->eventsSnapshot();

        for (size_t i = refreshAsked; i < events.size(); ++i)
            if (events[i].getProperty ("event", {}).toString() == "released")
                return false;

        return true;
    }

    size_t since = 0;
    size_t refreshAsked = 0;
};

TEST_F (SlowLink, APressDuringARefreshReachesTheConsoleBeforeTheRefreshsReplies)
{
    waitForFirstRefresh();
    startBankRefresh();

    // Recall 1 of bank Shift is recall 12.
    driver().click (panel().recallButton (0).getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return ! commandFramesSince (refreshAsked).empty(); }))
        << "the press sent nothing";

    const auto events = console->eventsSnapshot();
    size_t pressAt = events.size(), releaseAt = events.size();

    for (size_t i = refreshAsked; i < events.size(); ++i)
    {
        const auto name = events[i].getProperty ("event", {}).toString();

        if (name == "frame" && (int) events[i].getProperty ("code", -1) == WireFrames::recall && pressAt == events.size())
            pressAt = i;
        else if (name == "released" && releaseAt == events.size())
            releaseAt = i;
    }

    EXPECT_LT (pressAt, releaseAt) << "the press waited for the refresh's replies";
    EXPECT_EQ (commandFramesSince (refreshAsked), (Frames { WireFrames::make (WireFrames::recall, 12) }));
}

TEST_F (SlowLink, ThePagePickerOpensWhileARefreshWaitsForItsReplies)
{
    waitForFirstRefresh();

    const auto seventh = panel().pageCell (6);
    const auto closedLook = driver().areaHash (seventh);
    startBankRefresh();

    driver().quickClick (panel().element (Layout::pageButton).getCentre());
    ASSERT_TRUE (TestNetwork::waitUntil ([&]
        { return driver().areaHash (seventh) != closedLook || ! refreshRepliesHeld(); },
        eventTimeoutMs))
        << "the page picker did not open";

    EXPECT_TRUE (refreshRepliesHeld()) << "the picker opened only once the refresh's replies had left the console";
    EXPECT_NE (driver().areaHash (seventh), closedLook);
    session->shoot ("picker-over-slow-link");
}
} // namespace
