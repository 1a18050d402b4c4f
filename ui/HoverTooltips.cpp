/*
 * Watches the pointer over a component and its children and puts up a tip after a rest. One timer
 * serves both waits, before the tip and while it is shown; timerCallback tells them apart by
 * whether tipWindow exists. Entering or moving restarts the wait through restWatch, while leaving,
 * pressing or scrolling ends it.
 */
#include "HoverTooltips.h"

HoverTooltips::HoverTooltips (juce::Component& watchedComponent)
    : watched (watchedComponent)
{
    watched.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    watched.removeMouseListener (this);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent& e)
{
    restWatch (e.eventComponent);
}

void HoverTooltips::mouseMove (const juce::MouseEvent& e)
{
    // Moving within the component that shows its tip leaves the tip alone.
    if (tipWindow != nullptr && e.eventComponent == hovered.getComponent())
        return;

    restWatch (e.eventComponent);
}

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    hovered = nullptr;
    hideTip();
    stopTimer();
}

void HoverTooltips::mouseDown (const juce::MouseEvent&)
{
    hideTip();
    stopTimer();
}

void HoverTooltips::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    hideTip();
    stopTimer();
}

void HoverTooltips::restWatch (juce::Component* component)
{
    hideTip();
    hovered = component;
    startTimer (delayMs);
}

void HoverTooltips::timerCallback()
{
    stopTimer();

    if (tipWindow != nullptr)
    {
        hideTip();
        return;
    }

    auto* client = dynamic_cast<juce::TooltipClient*> (hovered.getComponent());

    // The client is null if the component was deleted during the wait or offers no tooltips; the
    // second test catches a pointer that has left.
    if (client == nullptr || ! hovered->isMouseOver (true))
        return;

    const auto tip = client->getTooltip();

    if (tip.isEmpty())
        return;

    tipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 0);
    tipWindow->displayTip (juce::Desktop::getMousePosition(), tip);
    startTimer (shownMs);
}

void HoverTooltips::hideTip()
{
    tipWindow = nullptr;
}
