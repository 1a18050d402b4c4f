#include "ButtonFrames.h"
#include "PanelWithConsole.h"

#include <functional>

using namespace PanelTestUtils;

namespace
{
using LivePanelPress = PanelWithConsole;

struct PressPath
{
    const char* name;
    std::function<void (LivePanelComponent&, juce::Button&)> press;
    size_t sends; // how many times the button's frame goes out
};

// Every way a button can be pressed, and what each sends: the command once
// per time the button went down under a held mouse, and never for a flash.
const std::vector<PressPath> pressPaths = {
    { "mouse click released before it was painted", [] (LivePanelComponent&, juce::Button& b)
        { quickClick (b); },
        1 },
    { "mouse held, dragged off and back on, released", [] (LivePanelComponent&, juce::Button& b)
        {
            auto& c = static_cast<juce::Component&> (b);
            MouseButtonHeld held;
            c.mouseDown (mouseEventOn (b, juce::ModifierKeys::leftButtonModifier));
            b.setState (juce::Button::buttonNormal); // dragged off
            b.setState (juce::Button::buttonDown); // and back: sends again
            juce::ModifierKeys::currentModifiers = {};
            c.mouseUp (mouseEventOn (b, juce::ModifierKeys::leftButtonModifier)); // the button let go, as JUCE reports it
        },
        2 },
    { "Return on the focused button", [] (LivePanelComponent&, juce::Button& b)
        { EXPECT_TRUE (static_cast<juce::Component&> (b).keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); },
        1 },
    // JUCE's accessibility "press" action calls the button's triggerClick().
    { "accessibility press", [] (LivePanelComponent&, juce::Button& b)
        { b.triggerClick(); },
        1 },
    { "held by its state alone, dragged off and back on, released", [] (LivePanelComponent&, juce::Button& b)
        {
            {
                MouseButtonHeld held;
                b.setState (juce::Button::buttonDown);
                b.setState (juce::Button::buttonNormal); // dragged off, still held
                b.setState (juce::Button::buttonDown); // back on
            }
            b.setState (juce::Button::buttonOver); // released
        },
        2 },
    // Released before it was painted down, a button is flashed down again
    // after the mouse is up; that flash must not fire a second time.
    { "released before painted down, then flashed down", [] (LivePanelComponent&, juce::Button& b)
        {
            {
                MouseButtonHeld held;
                b.setState (juce::Button::buttonDown);
            }
            b.setState (juce::Button::buttonOver); // released
            b.setState (juce::Button::buttonDown); // the flash
            b.setState (juce::Button::buttonOver);
        },
        1 },
};
} // namespace

TEST_F (LivePanelPress, EveryKindOfPressSendsTheCommandOnce)
{
    for (const auto* name : { "stop button", "gm fade on", "recall button 3" })
    {
        for (const auto& path : pressPaths)
        {
            SCOPED_TRACE (juce::String (name) + ", " + path.name);
            settle();
            auto& b = button (name);
            b.setState (juce::Button::buttonNormal); // at rest, whatever the path before left
            path.press (*panel, b);
            drainMessages();
            flushEvents();

            EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> (path.sends, ButtonFrames::of (name)));
        }
    }
}

TEST_F (LivePanelPress, APressAbandonedByDraggingOffLeavesTheNextPressWhole)
{
    // Pressed with the mouse, dragged off and released away from the button: no click.
    auto& b = button ("tap button");
    {
        MouseButtonHeld held;
        static_cast<juce::Component&> (b).mouseDown (mouseEventOn (b, juce::ModifierKeys::leftButtonModifier));
        b.setState (juce::Button::buttonNormal);
    }

    // The next press from the keyboard still sends.
    static_cast<juce::Component&> (b).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    drainMessages();
    flushEvents();
    EXPECT_EQ (commandFrames(), (std::vector<WireFrames::Bytes> { ButtonFrames::of ("tap button"), ButtonFrames::of ("tap button") }));
}

TEST_F (LivePanelPress, FunctionPageAndInfoStillActOnTheirClickOnly)
{
    quickClick (button ("function button"));
    drainMessages();
    EXPECT_EQ (text ("function label"), "Shift");

    button ("info button").triggerClick();
    drainMessages();
    EXPECT_NE (findChild (*panel, AboutComponent::componentName), nullptr);

    flushEvents();
    EXPECT_TRUE (commandFrames().empty());
}
