#include "PanelButton.h"

PanelButton::PanelButton (const juce::String& name, bool firesOnPress)
    : juce::ImageButton (name),
      pressFires (firesOnPress)
{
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
