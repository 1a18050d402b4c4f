#pragma once

#include "ui/LivePanelLayout.h"

#include <juce_graphics/juce_graphics.h>

/**
    Screen rectangles of the live panel's parts in the real Corvel window,
    worked out by name from ui/LivePanelLayout.h and rounded as the panel
    rounds them, for a window with the given outer bounds on the screen.

    The window draws its own frame: a border all round and a title bar at the
    top, so the panel fills the content area inside them.

    @code
    PanelGeometry panel (driver.getGeometry().value());
    driver.click (panel.element (LivePanelLayout::stopButton).getCentre());
    driver.click (panel.recallButton (4).getCentre());      // recall 5 of the bank
    driver.click (panel.pageCell (6).getCentre());          // page 7 in the open picker
    @endcode
*/
class PanelGeometry final
{
public:
    /** The window frame JUCE draws around the content (no window manager). */
    static constexpr int borderWidth = 4;
    static constexpr int titleBarHeight = 26;

    /** The title bar's close button: the rightmost one, this wide and as tall as the bar. */
    static constexpr int closeButtonWidth = 31;

    /** Outer window size that gives a panel of the given size. */
    static juce::Rectangle<int> windowForPanel (juce::Rectangle<int> panelOnScreen);

    explicit PanelGeometry (juce::Rectangle<int> windowOnScreen);

    juce::Rectangle<int> getWindowBounds() const { return window; }

    /** The panel (the content area) on the screen. */
    juce::Rectangle<int> getPanelBounds() const { return panel; }

    LivePanelLayout::Layout getLayout() const;

    /** A rectangle of proportions, in panel pixels (relative to the panel's top left). */
    juce::Rectangle<int> toPanelPixels (const LivePanelLayout::Rect& proportions) const;

    /** A rectangle of proportions on the screen. */
    juce::Rectangle<int> toScreen (const LivePanelLayout::Rect& proportions) const;

    /** A fixed part of the panel in the current layout, e.g. element (LivePanelLayout::stopButton). */
    juce::Rectangle<int> element (const LivePanelLayout::Placement& placement) const;

    /** The recall button in grid cell index (0-based, row by row) of the current layout. */
    juce::Rectangle<int> recallButton (int index) const;

    /** The page picker's button for page index (0-based), while the picker is open. */
    juce::Rectangle<int> pageCell (int index) const;

    /** Row row (zero-based) of the open console list while it shows this many consoles:
        the consoles first, then "Any console" and "Close". */
    juce::Rectangle<int> consoleListRow (int row, int consoles) const;

    /** The close button in the title bar. */
    juce::Rectangle<int> closeButton() const;

private:
    juce::Rectangle<int> window, panel;
};
