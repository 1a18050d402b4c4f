#include "PanelFocusOrder.h"

#include "PanelButton.h"

#include <algorithm>
#include <vector>

namespace PanelFocusOrder
{
void number (juce::Component& container)
{
    std::vector<juce::Component*> focusable;

    for (auto* child : container.getChildren())
    {
        child->setExplicitFocusOrder (0);

        if (child->isVisible() && child->getWantsKeyboardFocus())
            focusable.push_back (child);
    }

    std::stable_sort (focusable.begin(), focusable.end(), [] (const juce::Component* a, const juce::Component* b)
        { return a->getBounds().getCentreY() < b->getBounds().getCentreY(); });

    int order = 0;

    for (size_t rowStart = 0; rowStart < focusable.size();)
    {
        const auto rowBottom = focusable[rowStart]->getBottom();
        auto rowEnd = rowStart + 1;

        while (rowEnd < focusable.size() && focusable[rowEnd]->getBounds().getCentreY() < rowBottom)
            ++rowEnd;

        std::stable_sort (focusable.begin() + (std::ptrdiff_t) rowStart, focusable.begin() + (std::ptrdiff_t) rowEnd, [] (const juce::Component* a, const juce::Component* b)
            { return a->getX() < b->getX(); });

        for (auto i = rowStart; i < rowEnd; ++i)
            focusable[i]->setExplicitFocusOrder (++order);

        rowStart = rowEnd;
    }
}

bool enter (juce::Component& container, bool forwards)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr && container.isParentOf (focused))
        return false;

    const auto all = juce::KeyboardFocusTraverser().getAllComponents (&container);

    if (all.empty())
        return false;

    auto* button = dynamic_cast<PanelButton*> (forwards ? all.front() : all.back());

    if (button == nullptr)
        return false;

    button->takeFocusFromKeyboard();
    return button->hasKeyboardFocus (false);
}
} // namespace PanelFocusOrder
