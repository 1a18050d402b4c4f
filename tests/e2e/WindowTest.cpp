// The real Corvel window on a private X server, driven through XTest against
// the simulated console: what the console receives for each click, the
// refreshes, the single-instance rule, resizing, losing and regaining the
// console, and quitting from the close button. Each test starts its own X
// server, console and Corvel.

#include "WindowTestFixture.h"

#include "wire/WireFrames.h"

namespace
{
using namespace WindowTesting;

TEST_F (WindowTest, OpensCentredAtItsSizeWithThePanelFillingTheContentArea)
{
    EXPECT_EQ (driver().findWindows().size(), 1u) << "more than one Corvel window";

    const auto window = driver().getGeometry();
    ASSERT_TRUE (window.has_value());
    EXPECT_EQ (window->getWidth(), portraitSize.getWidth());
    EXPECT_EQ (window->getHeight(), portraitSize.getHeight());
    EXPECT_EQ (window->getCentre(), juce::Point<int> (XvfbServer::screenWidth / 2, XvfbServer::screenHeight / 2))
        << "the window is at " << window->toString() << ", not centred";

    // The background starts exactly at the content origin and reaches the
    // content area's far corner; the border left of it is not the panel.
    const auto content = panel().getPanelBounds();
    const auto background = Layout::backgroundColour & 0xffffff;
    EXPECT_TRUE (waitUntil ([&]
        { return driver().pixelAt (content.getTopLeft()) == background; }))
        << "no panel at the content origin";
    EXPECT_EQ (driver().pixelAt (content.getBottomRight() - juce::Point<int> (1, 1)), background)
        << "the panel does not reach the far corner of the content area";
    EXPECT_NE (driver().pixelAt (content.getTopLeft() + juce::Point<int> (-1, 200)), background)
        << "the panel starts left of the content area";
}

TEST_F (WindowTest, ConnectsThenAsksForThePageAndTheFirstTwelveRecallsInOrder)
{
    waitForFirstRefresh();
    session->shoot ("connected");
}

TEST_F (WindowTest, ASecondInstanceEndsWithStatusZeroAndNoWindow)
{
    ChildProcess second;
    ASSERT_TRUE (session->startCorvel (second, "corvel-second.log")) << session->getError();

    const auto status = second.waitForExit (eventTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the second instance did not end";
    EXPECT_EQ (*status, 0);
    EXPECT_EQ (driver().findWindows().size(), 1u) << "the second instance opened a window";
    EXPECT_TRUE (session->getCorvel().isRunning()) << "the first instance ended";
}

TEST_F (WindowTest, PortraitButtonsSendTheirCommandOnce)
{
    waitForFirstRefresh();

    for (const auto& c : portraitButtonPresses())
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (framesOfClick (c.where (panel()).getCentre()), Frames { c.expected });
    }

    session->shoot ("after-buttons");
}

TEST_F (WindowTest, FunctionButtonTurnsToBankShiftWhoseRecallsFollow)
{
    waitForFirstRefresh();

    const auto since = mark();
    driver().click (panel().element (Layout::functionButton).getCentre());
    expectRefresh (since, 12, 23);
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "the function button sent a command";

    EXPECT_EQ (framesOfClick (panel().recallButton (4).getCentre()), (Frames { WireFrames::make (WireFrames::recall, 16) }))
        << "recall button 5 in bank Shift";
    session->shoot ("bank-shift");
}

TEST_F (WindowTest, PagePickerChoosesPageSevenAndTheRefreshReadsItBack)
{
    waitForFirstRefresh();

    const auto seventh = panel().pageCell (6);
    const auto before = driver().areaHash (seventh);
    auto since = mark();
    driver().click (panel().element (Layout::pageButton).getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return driver().areaHash (seventh) != before; }))
        << "the page picker did not open";
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "the page button sent a command";
    session->shoot ("page-picker");

    since = mark();
    driver().click (seventh.getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return ! commandFramesSince (since).empty(); }))
        << "choosing page 7 sent nothing";
    expectRefresh (since, 0, 11);
    EXPECT_EQ (commandFramesSince (since), (Frames { WireFrames::make (WireFrames::pageSet, 6) }));

    const auto pages = ConsoleEvents::pagesReadSince (*console, since);
    EXPECT_NE (std::find (pages.begin(), pages.end(), 6), pages.end()) << "the refresh did not read page 7 back";
    session->shoot ("page-7");
}

TEST_F (WindowTest, WideLayoutAsksForAllFortyEightRecallsAndSendsNothing)
{
    waitForFirstRefresh();

    const auto since = mark();
    placeWindow (wideBounds);
    EXPECT_EQ (panel().getLayout(), Layout::wide);
    expectRefresh (since, 0, 47);
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "resizing sent a command";
    session->shoot ("wide");
}

TEST_F (WindowTest, ShowsWhenTheConsoleIsLostAndReconnectsWhenItIsBack)
{
    waitForFirstRefresh();

    const auto label = panel().element (Layout::connectLabel);
    const auto connectedLook = settledHash (label);

    console->stop();
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) != connectedLook; }))
        << "the window did not show that the console went away";
    session->shoot ("searching");
    EXPECT_TRUE (session->getCorvel().isRunning()) << "Corvel ended when the console went away";

    console = startConsole();
    ASSERT_NE (console, nullptr);
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not reconnect";
    expectRefresh (0, 0, 11);
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) == connectedLook; }))
        << "the window does not show the connection again";
    session->shoot ("reconnected");
}

// The window's frame timer stops while nothing waits to be painted; a change
// after a long idle spell must start it again and reach the screen.
TEST_F (WindowTest, AChangeAfterALongIdleSpellReachesTheScreen)
{
    // Longer than the window keeps its unused back buffer (3 s): by then
    // nothing in the window waits for a frame any more.
    constexpr auto idleSpell = std::chrono::seconds (6);

    waitForFirstRefresh();

    const auto area = panel().getPanelBounds();
    settledHash (area);
    std::this_thread::sleep_for (idleSpell);
    const auto idleLook = driver().areaHash (area);

    console->kill();
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (area) != idleLook; }))
        << "the console went away after a long idle spell, but the window on the screen never changed";
}

TEST_F (WindowTest, AQuickClickSendsItsCommandOnceInEveryLayout)
{
    // JUCE flashes a button released before it was drawn down; the flash is no second press.
    const juce::Rectangle<int> layouts[] = { { 40, 40, 320, 480 }, { 40, 40, 480, 320 }, wideBounds };

    waitForFirstRefresh();

    for (const auto& bounds : layouts)
    {
        SCOPED_TRACE (bounds.toString());
        placeWindow (bounds);
        EXPECT_EQ (framesOfClick (panel().element (Layout::stopButton).getCentre(), [this] (auto p)
                       { driver().quickClick (p); }),
            Frames { stopFrame });
    }
}

TEST_F (WindowTest, CloseButtonQuitsWithStatusZeroAndNoLeaks)
{
    waitForFirstRefresh();

    expectQuitsCleanly();
}
} // namespace
