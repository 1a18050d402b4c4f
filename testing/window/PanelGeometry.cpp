/*
 * Converts between a window's outer bounds and the panel inside its frame, then places the panel's
 * parts on the screen. Parts given as proportions are scaled to panel pixels and shifted by the
 * panel's position; page cells and console rows come from their components' own functions and need
 * just the shift. The bounds are a snapshot, so a moved or resized window needs a new object.
 */
#include "PanelGeometry.h"

#include "ui/ConsoleListComponent.h"
#include "ui/PagePickerComponent.h"

// The inverse of the constructor: a panel at (100, 100) sized 800x600 gives a window at (96, 70)
// sized 808x634.
juce::Rectangle<int> PanelGeometry::windowForPanel (juce::Rectangle<int> panelOnScreen)
{
    return { panelOnScreen.getX() - borderWidth,
        panelOnScreen.getY() - borderWidth - titleBarHeight,
        panelOnScreen.getWidth() + 2 * borderWidth,
        panelOnScreen.getHeight() + 2 * borderWidth + titleBarHeight };
}

PanelGeometry::PanelGeometry (juce::Rectangle<int> windowOnScreen)
    : window (windowOnScreen),
      panel (windowOnScreen.getX() + borderWidth,
          windowOnScreen.getY() + borderWidth + titleBarHeight,
          windowOnScreen.getWidth() - 2 * borderWidth,
          windowOnScreen.getHeight() - 2 * borderWidth - titleBarHeight)
{
}

LivePanelLayout::Layout PanelGeometry::getLayout() const
{
    return LivePanelLayout::layoutFor (panel.getWidth(), panel.getHeight());
}

juce::Rectangle<int> PanelGeometry::toPanelPixels (const LivePanelLayout::Rect& p) const
{
    // As Component::proportionOfWidth / proportionOfHeight round.
    const auto w = (float) panel.getWidth();
    const auto h = (float) panel.getHeight();
    // Position and size round separately, so a right edge can differ from its own rounded
    // proportion: at width 102, x 0.3 and w 0.3 both give 31, ending at 62, though 0.6 alone gives
    // 61.
    return { juce::roundToInt (p.x * w), juce::roundToInt (p.y * h), juce::roundToInt (p.w * w), juce::roundToInt (p.h * h) };
}

juce::Rectangle<int> PanelGeometry::toScreen (const LivePanelLayout::Rect& p) const
{
    return toPanelPixels (p) + panel.getPosition();
}

juce::Rectangle<int> PanelGeometry::element (const LivePanelLayout::Placement& placement) const
{
    return toScreen (placement[getLayout()]);
}

juce::Rectangle<int> PanelGeometry::recallButton (int index) const
{
    return toScreen (LivePanelLayout::recallButton (getLayout(), index));
}

juce::Rectangle<int> PanelGeometry::pageCell (int index) const
{
    return PagePickerComponent::getCellBounds (index, panel.getWidth(), panel.getHeight()) + panel.getPosition();
}

juce::Rectangle<int> PanelGeometry::consoleListRow (int row, int consoles) const
{
    return ConsoleListComponent::getRowBounds (row, ConsoleListComponent::countRows (consoles), panel.getWidth(), panel.getHeight())
           + panel.getPosition();
}

juce::Rectangle<int> PanelGeometry::closeButton() const
{
    // For a window at (96, 70) that is 808 wide, the button starts at (869, 74).
    return { window.getRight() - borderWidth - closeButtonWidth, window.getY() + borderWidth, closeButtonWidth, titleBarHeight };
}
