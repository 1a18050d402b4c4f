// The operator's keyboard and the recall lamp in the real Corvel window,
// driven through XTest against the simulated console, and Corvel started on a
// named console. Each test starts its own X server, console and Corvel.

#include "KeysTestFixture.h"

#include "ui/LivePanelComponent.h"
#include "wire/WireFrames.h"

namespace
{
using namespace WindowTesting;

/** The keys labelled 1 to 9 and 0. */
const WindowDriver::KeySymbol digitRow[] = { XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9, XK_0 };

/** One thing the operator does in an operator-path case. */
using Step = std::function<void (WindowDriver&, const PanelGeometry&)>;

Step press (WindowDriver::KeySymbol key, int modifiers = WindowDriver::noModifiers)
{
    return [=] (WindowDriver& driver, const PanelGeometry&)
    { EXPECT_TRUE (driver.pressKey (key, modifiers)) << "key " << key << " is not on the keyboard"; };
}

Step pressEach (std::vector<WindowDriver::KeySymbol> keys, int modifiers = WindowDriver::noModifiers)
{
    return [=] (WindowDriver& driver, const PanelGeometry& panel)
    {
        for (const auto key : keys)
            press (key, modifiers) (driver, panel);
    };
}

Step hold (WindowDriver::KeySymbol key)
{
    return [=] (WindowDriver& driver, const PanelGeometry&)
    { EXPECT_TRUE (driver.holdKey (key)); };
}

Step release (WindowDriver::KeySymbol key)
{
    return [=] (WindowDriver& driver, const PanelGeometry&)
    { driver.releaseKey (key); };
}

// Longer than the X server's auto-repeat delay (660 ms), so a held key repeats.
Step pastRepeatDelay()
{
    return [] (WindowDriver&, const PanelGeometry&)
    { std::this_thread::sleep_for (std::chrono::milliseconds (1000)); };
}

Step clickOn (const LivePanelLayout::Placement& placement)
{
    return [&placement] (WindowDriver& driver, const PanelGeometry& panel)
    { driver.click (panel.element (placement).getCentre()); };
}

Step loseAndRegainFocus (Step meanwhile)
{
    return [=] (WindowDriver& driver, const PanelGeometry& panel)
    {
        driver.unfocusWindow();
        meanwhile (driver, panel);
        driver.focusWindow();
    };
}

Frames recallFrames (int first, int count)
{
    Frames frames;

    for (int recall = first; recall < first + count; ++recall)
        frames.push_back (recallFrame (recall));

    return frames;
}

struct PathCase
{
    std::string what;
    std::string layout; // the XKB layout the keys are typed on
    std::vector<Step> steps;
    Frames expected;
};

TEST_F (KeysTest, OperatorPathsSendWhatWasPressedOnEveryLayout)
{
    const auto shift = WindowDriver::shift;
    const std::vector<WindowDriver::KeySymbol> digitKeys (std::begin (digitRow), std::end (digitRow));

    const PathCase cases[] = {
        { "Return under the About view, on the button clicked before", "us", { clickOn (LivePanelLayout::gmFullOffButton), press (XK_i), press (XK_Return), press (XK_space), press (XK_Escape) }, { WireFrames::make (WireFrames::gmLevel, 0) } },
        { "Return under the page picker, on the button clicked before", "us", { clickOn (LivePanelLayout::stepButton), press (XK_p), press (XK_Return), press (XK_Escape) }, { WireFrames::make (WireFrames::sequence, 0, 4) } },
        { "1 held, 2 pressed, 1 let go, 2 held past the repeat delay", "us", { hold (XK_1), hold (XK_2), release (XK_1), pastRepeatDelay(), release (XK_2) }, recallFrames (0, 2) },
        { "a tile key held as the window lost the focus, pressed again back", "us", { hold (XK_1), loseAndRegainFocus (release (XK_1)), press (XK_1) }, { recallFrame (0), recallFrame (0) } },
        { "the keypad's digits with Num Lock on", "us", { press (XK_Num_Lock), pressEach ({ XK_KP_1, XK_KP_0 }), press (XK_Num_Lock) }, { recallFrame (0), recallFrame (9) } },
        { "UK: the digit row, U and O", "gb", { pressEach (digitKeys), pressEach ({ XK_u, XK_o }) }, recallFrames (0, 12) },
        { "German: the digit row, U and O", "de", { pressEach (digitKeys), pressEach ({ XK_u, XK_o }) }, recallFrames (0, 12) },
        { "German: Shift with the digit row types no digit", "de", { pressEach (digitKeys, shift), pressEach ({ XK_minus, XK_equal }) }, {} },
        { "French: the digit row with Shift, U and O", "fr", { pressEach (digitKeys, shift), pressEach ({ XK_u, XK_o }) }, recallFrames (0, 12) },
        { "French: the digit row without Shift types no digit", "fr", { pressEach (digitKeys), pressEach ({ XK_minus, XK_equal }) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what + " (" + c.layout + ")");
        ASSERT_TRUE (driver().setKeyboardLayout (c.layout));
        const auto since = mark();

        for (const auto& step : c.steps)
            step (driver(), panel());

        EXPECT_EQ (framesUpToFence (since), c.expected);
        ASSERT_TRUE (driver().setKeyboardLayout ("us"));
        parkPointer();
    }
}

TEST_F (KeysTest, EveryKeySendsExactlyItsFrames)
{
    expectEveryKeyToSendExactlyItsFrames();
}

TEST_F (KeysTest, SpaceStopsWhileAButtonHasTheFocus)
{
    struct FocusCase
    {
        const char* what;
        std::function<void()> giveFocus;
    };

    const FocusCase cases[] = {
        { "Tab", [this]
            { driver().pressKey (XK_Tab); } },
        { "a click on the tap button", [this]
            {
                driver().click (panel().element (LivePanelLayout::tapButton).getCentre());
                parkPointer(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.giveFocus();

        // Whatever giving the focus sent, the fence takes it out of the way.
        framesUpToFence (mark());
        EXPECT_EQ (framesOfKey (XK_space), Frames { stopFrame });
    }
}

TEST_F (KeysTest, PAndIOpenTheirOverlaysEscapeClosesThemAndOtherKeysWaitMeanwhile)
{
    struct OverlayCase
    {
        const char* what;
        WindowDriver::KeySymbol opener;
    };

    const OverlayCase cases[] = { { "page picker", XK_p }, { "About view", XK_i } };
    std::vector<juce::Image> overlays;

    // An overlay covers most of the panel; a closed one leaves at most a trace.
    constexpr double openChange = 0.3;
    constexpr double closedTrace = 0.002;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto closed = settledPicture();
        const auto since = mark();

        ASSERT_TRUE (driver().pressKey (c.opener));
        EXPECT_TRUE (waitUntil ([&]
            { return changeFrom (closed) > openChange; }))
            << "the overlay did not open";
        const auto open = settledPicture();

        for (const auto& other : overlays)
            EXPECT_GT (changeFrom (other), closedTrace) << "looks like the other overlay";

        overlays.push_back (open);
        session->shoot (std::string ("open-") + c.what);

        // Keys of every kind, which must neither act nor change the overlay.
        for (const auto& [key, modifiers] : { std::pair<WindowDriver::KeySymbol, int> { XK_1, WindowDriver::noModifiers },
                 { XK_space, WindowDriver::noModifiers },
                 { XK_t, WindowDriver::noModifiers },
                 { XK_Up, WindowDriver::control },
                 { XK_f, WindowDriver::noModifiers },
                 { XK_p, WindowDriver::noModifiers },
                 { XK_i, WindowDriver::noModifiers } })
            driver().pressKey (key, modifiers);

        settledHash (panel().getPanelBounds());
        EXPECT_LE (changeFrom (open), closedTrace) << "a key changed the open overlay";

        ASSERT_TRUE (driver().pressKey (XK_Escape));
        EXPECT_TRUE (waitUntil ([&]
            { return changeFrom (closed) <= closedTrace; }))
            << "Escape did not close the overlay";

        // Nothing sent while it was open or by Escape, and the bank is still Func (F did nothing).
        EXPECT_EQ (framesUpToFence (since), Frames {});

        for (const auto recall : ConsoleEvents::recallQueriesSince (*console, since))
            EXPECT_LT (recall, LivePanelComponent::recallsPerBank) << "a key changed the bank";
    }

    // Still bank Func.
    EXPECT_EQ (framesOfKey (XK_1), Frames { recallFrame (0) });
}

TEST_F (KeysTest, TheLampFollowsARecallPress)
{
    constexpr int tile = 4;
    const auto tileArea = panel().recallButton (tile);

    // The press is read back at the next tick, with the rest of the tiles; later rounds read it again.
    const auto recallEvents = [&] (size_t since)
    {
        // 'f' a recall frame of the tile, 'q' a query of it, in the console's order.
        std::string order;
        auto events = console->eventsSnapshot();

        for (auto i = since; i < events.size(); ++i)
        {
            const auto& e = events[i];

            if ((int) e.getProperty ("recall", -1) != tile)
                continue;

            if (e.getProperty ("event", {}).toString() == "frame" && e.getProperty ("command", {}).toString() == "recall")
                order += 'f';
            else if (e.getProperty ("event", {}).toString() == "query" && e.getProperty ("kind", {}).toString() == "recall")
                order += 'q';
        }

        return order;
    };

    const auto before = settledPicture (tileArea);
    std::vector<double> changes;

    for (int press = 0; press < 2; ++press)
    {
        SCOPED_TRACE (press == 0 ? "first press" : "second press");
        const auto since = mark();
        driver().click (tileArea.getCentre());
        parkPointer();

        const auto readBack = [&]
        {
            const auto order = recallEvents (since);
            const auto frame = order.find ('f');
            return frame != std::string::npos && order.find ('q', frame) != std::string::npos;
        };

        EXPECT_TRUE (waitUntil (readBack)) << "the press was not read back";
        EXPECT_EQ (commandFramesSince (since), Frames { recallFrame (tile) });

        settledHash (tileArea);
        changes.push_back (changeFrom (before, tileArea));
        session->shoot (press == 0 ? "lamp-on" : "lamp-off");
    }

    // The console toggles the recall on each press: lit, then as before.
    EXPECT_GT (changes[0], lampChange) << "the tile did not show the new lamp state";
    EXPECT_LE (changes[1], tileUnchanged) << "the tile did not go back after the second press";
}

// A console that answers polls with a port where nobody listens: found by
// searching, Corvel could never connect, and the console logs every poll.
class NamedConsoleTest : public WindowTest
{
protected:
    std::vector<std::string> consoleArguments() const override { return { "--advertise-port", "1" }; }

    std::vector<std::string> corvelArguments() const override
    {
        return { "--console", "127.0.0.1:" + std::to_string (console->getTcpPort()) };
    }
};

TEST_F (NamedConsoleTest, KeysReachTheNamedConsoleWhichHearsNoPoll)
{
    waitForFirstRefresh();
    EXPECT_EQ (console->countEvents (ConsoleProcess::event ("poll")), 0) << "Corvel searched although told the console";

    driver().focusWindow();
    const auto since = mark();
    driver().pressKey (XK_space);
    EXPECT_TRUE (waitUntil ([&]
        { return ! commandFramesSince (since).empty(); }));
    EXPECT_EQ (commandFramesSince (since), Frames { stopFrame });
    EXPECT_EQ (console->countEvents (ConsoleProcess::event ("poll")), 0) << "Corvel searched although told the console";
}
} // namespace
