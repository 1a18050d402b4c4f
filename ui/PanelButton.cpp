#include "PanelButton.h"

PanelButton::PanelButton (const juce::String& name, bool firesOnPress)
    : juce::ImageButton (name),
      pressFires (firesOnPress)
{
    setMouseClickGrabsKeyboardFocus (false);
}

PanelButton::~PanelButton() = default;

void PanelButton::buttonStateChanged()
{
    // The mouse's way down. JUCE also flashes a button down for a click that
    // no mouse holds (a key, or a release made before the press was painted):
    // that press reports on its click.
    if (pressFires && isDown() && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        press();
}

void PanelButton::clicked (const juce::ModifierKeys& modifiers)
{
    // A click made with the mouse ends a press that went out on the way down;
    // so does one that came while the mouse was held, whose flash went out.
    if (pressFires && modifiers.isAnyMouseButtonDown())
        return;

    press();
}

void PanelButton::press()
{
    if (onPress)
        onPress();
}

void PanelButton::mouseDown (const juce::MouseEvent& e)
{
    // The mouse takes over: no button of this window keeps the focus that
    // Tab gave it, so Return cannot act on one the operator no longer watches.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && focused != getTopLevelComponent() && getTopLevelComponent()->isParentOf (focused))
        focused->giveAwayKeyboardFocus();

    juce::ImageButton::mouseDown (e);
}

bool PanelButton::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::returnKey) || ! isEnabled())
        return juce::ImageButton::keyPressed (key);

    // Held down, Return repeats; like a held mouse button it acts once.
    if (! returnHeld)
    {
        returnHeld = true;
        triggerClick(); // flashes the button, then clicks it: the press goes out once
    }

    return true;
}

bool PanelButton::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown && (getPeer() == nullptr || ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey)))
        returnHeld = false;

    return juce::ImageButton::keyStateChanged (isKeyDown);
}

void PanelButton::takeFocusFromKeyboard()
{
    focusFromKeyboard = true;
    grabKeyboardFocus();
}

bool PanelButton::showsFocusRing() const
{
    return focusFromKeyboard && hasKeyboardFocus (false);
}

void PanelButton::focusGained (FocusChangeType cause)
{
    // Focus given back directly (as an overlay closes) keeps the way it came before.
    if (cause == focusChangedByTabKey)
        focusFromKeyboard = true;
    else if (cause == focusChangedByMouseClick)
        focusFromKeyboard = false;

    juce::ImageButton::focusGained (cause);
}

void PanelButton::focusLost (FocusChangeType cause)
{
    // Its release goes to whatever has the focus now.
    returnHeld = false;
    juce::ImageButton::focusLost (cause);
}

void PanelButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    juce::ImageButton::paintButton (g, isHighlighted, isDown);

    if (! showsFocusRing())
        return;

    // Thick enough to see at a glance on the tiles' art and on the panel's
    // dark ground, at every size the layouts give a button.
    const auto thickness = juce::jlimit (2.0f, 4.0f, (float) juce::jmin (getWidth(), getHeight()) / 16.0f);
    const auto ring = getLocalBounds().toFloat().reduced (thickness / 2.0f);
    g.setColour (juce::Colour (focusRingColour));
    g.drawRoundedRectangle (ring, thickness * 1.5f, thickness);
}
