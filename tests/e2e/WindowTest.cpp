// The real Corvel window on a private X server, driven through XTest against
// the simulated console: what the console receives for each click, the
// refreshes, the single-instance rule, resizing, losing and regaining the
// console, and quitting from the close button. Each test starts its own X
// server, console and Corvel.

#include "WindowTestFixture.h"

#include "app/CommandLine.h"
#include "wire/WireFrames.h"

#include <algorithm>
#include <map>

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

TEST_F (WindowTest, ASecondInstanceOnTheDisplaySaysSoAndEndsAnotherDisplayRunsItsOwn)
{
    ChildProcess second;
    ASSERT_TRUE (session->startCorvel (second, "corvel-second.log")) << session->getError();

    const auto status = second.waitForExit (eventTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the second instance did not end";
    EXPECT_EQ (*status, CommandLine::alreadyRunningExitCode);
    EXPECT_EQ (driver().findWindows().size(), 1u) << "the second instance opened a window";
    EXPECT_TRUE (session->getCorvel().isRunning()) << "the first instance ended";

    // One line that says why, ending the line.
    const auto said = second.readLog();
    EXPECT_NE (said.find ("already running for this user on display " + session->getServer().getDisplayName()), std::string::npos) << said;
    ASSERT_FALSE (said.empty());
    EXPECT_EQ (said.back(), '\n') << said;
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;

    // The same user on another display runs a Corvel of its own meanwhile.
    CorvelSession otherDisplay (folder.getChildFile ("other-display"));
    EXPECT_TRUE (otherDisplay.start()) << otherDisplay.getError();
    EXPECT_TRUE (session->getCorvel().isRunning());
}

// The window's size in device pixels for the desktop's scale and --scale.
TEST (WindowScale, FollowsTheDesktopOrTheScaleOption)
{
    struct ScaleCase
    {
        const char* what;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        double scale;
    };

    const ScaleCase cases[] = {
        { "no scale anywhere", {}, {}, 1.0 },
        { "GDK_SCALE=2", { { "GDK_SCALE", "2" } }, {}, 2.0 },
        { "--scale 1.5", {}, { "--scale", "1.5" }, 1.5 },
        { "--scale 1 over GDK_SCALE=2", { { "GDK_SCALE", "2" } }, { "--scale", "1" }, 1.0 },
    };

    const auto folder = juce::File (CORVEL_E2E_OUTPUT).getChildFile ("WindowScale");
    folder.deleteRecursively();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto launcher = CorvelLauncher::native();
        launcher.environment.insert (c.environment.begin(), c.environment.end());
        CorvelSession session (folder.getChildFile (juce::File::createLegalFileName (c.what)), launcher);
        ASSERT_TRUE (session.start (c.arguments)) << session.getError();

        const auto window = session.getDriver().getGeometry();
        ASSERT_TRUE (window.has_value());
        EXPECT_EQ (window->getWidth(), juce::roundToInt (portraitSize.getWidth() * c.scale));
        EXPECT_EQ (window->getHeight(), juce::roundToInt (portraitSize.getHeight() * c.scale));
    }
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
