#pragma once

#include "ui/AboutComponent.h"
#include "ui/LivePanelComponent.h"
#include "ui/PagePickerComponent.h"
#include "ui/TileArt.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Small helpers shared by the panel and overlay tests. */
namespace PanelTestUtils
{
/** Holds the left mouse button down, as far as the panel can tell, while in scope. */
struct MouseButtonHeld
{
    MouseButtonHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier; }
    ~MouseButtonHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

/** The direct child with the given component name, or nullptr. */
template <typename ComponentType = juce::Component>
ComponentType* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return dynamic_cast<ComponentType*> (child);

    return nullptr;
}

/** How many overlays (page pickers and About views) the panel holds. */
inline int overlaysOpen (juce::Component& panel)
{
    int open = 0;

    for (auto* child : panel.getChildren())
        if (child->getName() == PagePickerComponent::componentName || child->getName() == AboutComponent::componentName)
            ++open;

    return open;
}

/** The open overlay, the page picker or the About view, or nullptr. */
inline juce::Component* openOverlay (juce::Component& panel)
{
    if (auto* picker = findChild (panel, PagePickerComponent::componentName))
        return picker;

    return findChild (panel, AboutComponent::componentName);
}

inline juce::ImageButton* recallButton (juce::Component& panel, int number)
{
    return findChild<juce::ImageButton> (panel, "recall button " + juce::String (number));
}

/** True when the recall button shows the active (or the inactive) tile art at its size. */
inline bool showsArt (juce::ImageButton& button, bool active)
{
    return button.getNormalImage() == TileArt::forTile (active, button.getWidth(), button.getHeight());
}

/** The label of recall button number (1 to 48): the recall labels are the panel's only unnamed labels, in order. */
inline juce::Label* recallLabel (juce::Component& panel, int number)
{
    int seen = 0;

    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getName().isEmpty())
            if (++seen == number)
                return label;

    return nullptr;
}

inline juce::Label* label (juce::Component& panel, const juce::String& name)
{
    return findChild<juce::Label> (panel, name);
}

/** Runs the message loop until the predicate holds or the deadline passes. */
inline bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 15000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until everything posted before this call has been delivered. */
inline void drainMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
        { *delivered = true; });
    pumpUntil ([delivered]
        { return *delivered; });
}

/** A mouse event on component at its centre. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::ModifierKeys mods)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), centre, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, centre, now, 1, false };
}

/** A click through JUCE's own mouse handling of the button, released before the
    button was ever painted, so JUCE flashes it down once more after the release.
    As in JUCE, the release's event carries the mouse button that was let go,
    while the current modifiers no longer do. */
inline void quickClick (juce::Button& button)
{
    auto& component = static_cast<juce::Component&> (button);
    {
        MouseButtonHeld held;
        component.mouseDown (mouseEventOn (button, juce::ModifierKeys::leftButtonModifier));
    }
    component.mouseUp (mouseEventOn (button, juce::ModifierKeys::leftButtonModifier));
}

/** Records where an ImageButton puts its image when painted. */
struct ImageRectRecorder final : public juce::LookAndFeel_V4
{
    void drawImageButton (juce::Graphics& g, juce::Image* image, int x, int y, int w, int h, const juce::Colour& overlay, float opacity, juce::ImageButton& button) override
    {
        lastImage = *image;
        lastRect = { x, y, w, h };
        lastOverlay = overlay;
        LookAndFeel_V4::drawImageButton (g, image, x, y, w, h, overlay, opacity, button);
    }

    /** Paints the button once and returns the rectangle its image was drawn in. */
    juce::Rectangle<int> paintAndRecord (juce::Button& button)
    {
        lastRect = {};
        button.setLookAndFeel (this);
        juce::Image target (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
        juce::Graphics g (target);
        button.paintEntireComponent (g, true);
        button.setLookAndFeel (nullptr);
        return lastRect;
    }

    juce::Image lastImage;
    juce::Rectangle<int> lastRect;
    juce::Colour lastOverlay;
};
} // namespace PanelTestUtils
