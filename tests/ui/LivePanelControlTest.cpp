/*
 * Checks what the panel's buttons send to a simulated console: the frame of each command button,
 * the recall numbers under a shifted bank, and the queries that follow a bank change. The usual
 * order is to settle, act on the buttons, then flush the events before reading what the console
 * received, so that a check sees only the frames of its own step.
 */
#include "ButtonFrames.h"
#include "PanelWithConsole.h"

using namespace PanelTestUtils;

namespace
{
using LivePanelControl = PanelWithConsole;

} // namespace

TEST_F (LivePanelControl, EachButtonSendsItsFrameOnPressOnly)
{
    for (const auto& c : ButtonFrames::all())
    {
        SCOPED_TRACE (c.button);
        settle();
        auto& b = button (c.button);
        {
            MouseButtonHeld held;
            b.setState (juce::Button::buttonDown);
        }
        // The release must add nothing: the comparison below is exact, so a second frame would
        // fail it.
        b.setState (juce::Button::buttonOver); // released
        b.setState (juce::Button::buttonNormal);
        flushEvents();
        EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> { c.frame });
    }
}

TEST_F (LivePanelControl, FirstTwelveRecallsFollowTheBankAndTheRestDoNot)
{
    quickClick (button ("function button"));
    quickClick (button ("function button"));
    ASSERT_EQ (text ("function label"), "Ctlr");
    settle();

    for (const auto* name : { "recall button 5", "recall button 13", "recall button 1", "recall button 12" })
    {
        MouseButtonHeld held;
        button (name).setState (juce::Button::buttonDown);
        button (name).setState (juce::Button::buttonNormal);
    }

    flushEvents();
    std::vector<int> fired;

    for (const auto& frame : framesOf ("recall"))
        fired.push_back (frame[3]);

    // Two clicks select bank 2, which adds 24 to the first twelve: button 5 fires 4 + 24 = 28,
    // button 1 fires 24 and button 12 fires 35. Button 13 lies beyond them and keeps 12.
    EXPECT_EQ (fired, (std::vector<int> { 28, 12, 24, 35 }));
}

TEST_F (LivePanelControl, FunctionPageAndInfoSendNothingOnPress)
{
    for (const auto* name : { "function button", "page button", "info button" })
    {
        MouseButtonHeld held;
        button (name).setState (juce::Button::buttonDown);
        button (name).setState (juce::Button::buttonNormal);
    }

    flushEvents();
    EXPECT_TRUE (commandFrames().empty());
}

TEST_F (LivePanelControl, FunctionButtonCyclesBanksWithARefreshEachClick)
{
    const char* const expected[] = { "Shift", "Ctlr", "Alt", "Func" };

    for (int click = 0; click < 4; ++click)
    {
        SCOPED_TRACE (click);
        settle();
        button ("function button").triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
            { return text ("function label") == expected[click]; }));
        flushEvents();

        // Clicks 0 to 3 give banks 1, 2, 3 and 0, so the queries start at 12, 24, 36 and, after
        // the wrap, 0 again.
        const int bank = (click + 1) % 4;
        EXPECT_EQ (recallQueries(), range (bank * 12, 12));
        EXPECT_EQ (recallText (1), recallName (0, bank * 12));
    }
}
