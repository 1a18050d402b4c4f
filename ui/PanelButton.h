#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A button of the live panel: an image button that reports each press once,
    through onPress, however the press comes.

    A button that fires on press (one that sends the console a command) reports
    the moment it goes down under a held mouse button, and again when dragged
    off and back on; the click that ends that mouse press carries the mouse
    button and reports nothing more. Any other click (a panel key, Return while
    it has the focus, an accessibility client) reports on the click. A button
    that fires on click reports each click, however it comes.

    Nothing is kept between two events, so no press can leave anything behind.
*/
class PanelButton final : public juce::ImageButton
{
public:
    PanelButton (const juce::String& name, bool firesOnPress);
    ~PanelButton() override;

    /** Called once for each press. */
    std::function<void()> onPress;

    /** True when the button fires as the mouse goes down, false when on the click. */
    bool firesOnPress() const noexcept { return pressFires; }

private:
    void buttonStateChanged() override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void press();

    const bool pressFires;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};
