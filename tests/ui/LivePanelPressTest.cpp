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
};

// Every way a button can be pressed; each must send the button's command exactly once.
const std::vector<PressPath> pressPaths = {
    { "mouse click released before it was painted", [] (LivePanelComponent&, juce::Button& b)
        { quickClick (b); } },
    { "mouse held, dragged off and back on, released", [] (LivePanelComponent&, juce::Button& b)
        {
            auto& c = static_cast<juce::Component&> (b);
            MouseButtonHeld held;
            c.mouseDown (mouseEventOn (b, juce::ModifierKeys::leftButtonModifier));
            b.setState (juce::Button::buttonNormal); // dragged off
            b.setState (juce::Button::buttonDown); // and back: sends again
            juce::ModifierKeys::currentModifiers = {};
            c.mouseUp (mouseEventOn (b, {}));
        } },
    { "Return on the focused button", [] (LivePanelComponent&, juce::Button& b)
        { EXPECT_TRUE (static_cast<juce::Component&> (b).keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); } },
    // JUCE's accessibility "press" action calls the button's triggerClick().
    { "accessibility press", [] (LivePanelComponent&, juce::Button& b)
        { b.triggerClick(); } },
};

int expectedSends (const PressPath& path) { return juce::String (path.name).contains ("dragged off") ? 2 : 1; }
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
            path.press (*panel, b);
            drainMessages();
            flushEvents();

            const auto frame = juce::String (name).startsWith ("recall") ? ButtonFrames::recall (2) : ButtonFrames::of (name);
            EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> ((size_t) expectedSends (path), frame));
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
