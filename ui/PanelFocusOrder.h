#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The order in which Tab and Shift+Tab walk the live panel's buttons:
    reading order, row by row from the top and left to right in each row,
    whatever the layout. Buttons whose tops differ a little (a tall button
    beside two short ones) share a row while their middles lie within the
    row's first button.
*/
namespace PanelFocusOrder
{
/** Numbers the visible children of container that want the keyboard focus
    in reading order (their explicit focus order, 1 up); the others get none.
    Call it after every layout.
*/
void number (juce::Component& container);

/** Tab while nothing in container has the focus: gives it, as Tab does, to
    the first button in the order (the last going backwards). False when no
    button there can take it.
*/
bool enter (juce::Component& container, bool forwards);
} // namespace PanelFocusOrder
