// Corvel.exe, the Windows build, under Wine on a private X server, driven
// through XTest against the Linux simulated console with the Linux window's
// fixtures and tables: the search and the status it shows, a click and the
// keys, the desk, losing and regaining the console, and the close button.
// Each test starts its own X server, console and Corvel.exe; the Wine prefix
// is the test binary's own (CORVEL_WINE_PREFIX), made by the first test.

#include "KeysTestFixture.h"
#include "WineCorvel.h"

#ifndef CORVEL_WINE_PREFIX
#error "CORVEL_WINE_PREFIX must name the Wine prefix of the tests"
#endif

namespace
{
using namespace WindowTesting;

/** A real-window fixture with Corvel.exe under Wine in place of the Linux Corvel. */
template <typename Fixture>
class UnderWine : public Fixture
{
protected:
    CorvelLauncher launcher() override
    {
        const auto why = WineCorvel::prepare (prefix(), this->folder.getChildFile ("wineboot.log"));

        if (! why.empty())
            ADD_FAILURE() << why;

        return WineCorvel::launcher (prefix());
    }

    void TearDown() override
    {
        Fixture::TearDown();

        // Corvel.exe and its X server end now, so that Wine's server goes with them before the next test.
        this->session = nullptr;
        EXPECT_TRUE (WineCorvel::waitForNoServer (prefix()))
            << "Wine's server of " << prefix().getFullPathName() << " (process " << WineCorvel::findServer (prefix()) << ") outlived Corvel.exe";
    }

    static juce::File prefix() { return juce::File (CORVEL_WINE_PREFIX); }
};

using WineWindowTest = UnderWine<WindowTest>;
using WineKeysTest = UnderWine<KeysTest>;

/** Corvel.exe started before any console: its status shows the search until one answers. */
class WineSearchTest : public WineWindowTest
{
protected:
    bool startsAtOnce() const override { return false; }

    void SetUp() override
    {
        WineWindowTest::SetUp();

        if (HasFatalFailure())
            return;

        ASSERT_TRUE (session->start()) << session->getError();

        const auto background = Layout::backgroundColour & 0xffffff;
        ASSERT_TRUE (waitUntil ([&]
            { return driver().pixelAt (panel().getPanelBounds().getTopLeft()) == background; }))
            << "the panel was never drawn";

        // Off every button, so no hover look changes what the panel shows.
        driver().moveTo (panel().getPanelBounds().getTopLeft() + juce::Point<int> (2, 2));
        label = panel().element (Layout::connectLabel);
        searchingLook = settledHash (label);
        session->shoot ("searching");
    }

    /** Starts a console and waits until Corvel.exe has connected to it, read it and shown it. */
    void connectConsole()
    {
        console = startConsole();
        ASSERT_NE (console, nullptr);
        waitForFirstRefresh();
        ASSERT_TRUE (waitUntil ([&]
            { return driver().areaHash (label) != searchingLook; }))
            << "connected, but the status still shows the search";
    }

    juce::Rectangle<int> label;
    std::uint64_t searchingLook = 0;
};

TEST_F (WineSearchTest, FindsTheConsoleByItsSearchAndShowsConnected)
{
    ASSERT_NO_FATAL_FAILURE (connectConsole());
    EXPECT_GT (console->countEvents (ConsoleProcess::event ("poll")), 0) << "Corvel.exe connected without searching";
    session->shoot ("connected");
}

TEST_F (WineSearchTest, ShowsTheSearchWhenTheConsoleClosesAndReconnectsWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE (connectConsole());

    const auto connectedLook = settledHash (label);

    console->stop();
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) == searchingLook; }))
        << "the console closed, but the status does not show the search";
    session->shoot ("searching-again");
    EXPECT_TRUE (session->getCorvel().isRunning()) << "Corvel.exe ended when the console went away";

    console = startConsole();
    ASSERT_NE (console, nullptr);
    waitForFirstRefresh();
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) == connectedLook; }))
        << "reconnected, but the status does not show it";
    session->shoot ("reconnected");
}

TEST_F (WineWindowTest, PortraitButtonsSendTheirCommandOnce)
{
    waitForFirstRefresh();

    for (const auto& c : portraitButtonPresses())
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (framesOfClick (c.where (panel()).getCentre()), Frames { c.expected });
    }
}

TEST_F (WineKeysTest, EveryKeySendsExactlyItsFrames)
{
    expectEveryKeyToSendExactlyItsFrames();
}

TEST_F (WineWindowTest, WhatTheDeskChangesShowsOnTheTilesAndThePageLabel)
{
    waitForFirstRefresh();
    expectDeskChangesToShow();
}

TEST_F (WineWindowTest, CloseButtonQuitsWithStatusZero)
{
    waitForFirstRefresh();
    expectQuitsCleanly();
}
} // namespace
