#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    Shows the tooltips of every component inside one window.

    JUCE's TooltipWindow polls the mouse eight times a second for as long as
    it exists, which keeps an idle window's message thread awake. Here a tip
    is looked for only once the pointer has rested on a component for
    delayMs, and the TooltipWindow exists only while its tip is shown: it goes
    when the pointer moves on, leaves, presses, or after shownMs.

    The watched component must outlive this object.
*/
class HoverTooltips final : private juce::MouseListener,
                            private juce::Timer
{
public:
    /** Watches the component and all its children. */
    explicit HoverTooltips (juce::Component& watched);
    ~HoverTooltips() override;

    /** True while a tip is shown. */
    bool isShowingTip() const noexcept { return tipWindow != nullptr; }

    static constexpr int delayMs = 700;
    static constexpr int shownMs = 6000;

private:
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

    void restWatch (juce::Component* component);
    void hideTip();

    juce::Component& watched;
    juce::Component::SafePointer<juce::Component> hovered;
    std::unique_ptr<juce::TooltipWindow> tipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverTooltips)
};
