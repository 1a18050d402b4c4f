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

    The keyboard focus reaches a panel button from the keyboard alone (Tab,
    Shift+Tab): a mouse press never gives it one, and takes the focus from
    whichever button of the window held it, so a stray Return cannot repeat
    what the mouse did. While it has the focus from the keyboard the button
    draws a ring; Return presses it, once however long the key is held.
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

    /** Takes the keyboard focus as Tab gives it, ring and all. */
    void takeFocusFromKeyboard();

    /** True while the button has the keyboard focus and shows its ring. */
    bool showsFocusRing() const;

    /** The ring's colour, as 0xAARRGGBB. */
    static constexpr juce::uint32 focusRingColour = 0xff40c4ff;

private:
    void buttonStateChanged() override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
    void press();

    const bool pressFires;
    bool focusFromKeyboard = false; // how the focus came last; the ring shows only while it is held
    bool returnHeld = false; // Return pressed on this button and not yet let go: its repeats do nothing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};
