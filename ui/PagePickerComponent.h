#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The overlay for choosing the console's page: 24 buttons, labelled 1 to 24,
    over a translucent shade, with the current page highlighted.

    A click records the page and then, from the message loop, calls
    onPageChosen with it, so the owner (the live panel) may send the page and
    delete the picker there. A picker deleted before that call tells no one:
    a choice never reaches another picker's owner. The picker never talks to
    the console and never closes itself.
*/
class PagePickerComponent final : public juce::Component,
                                  public juce::Button::Listener
{
public:
    /** Creates the picker; page is the console's zero-based page, or -1 if unknown. */
    explicit PagePickerComponent (int page);
    ~PagePickerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** The page last clicked (zero-based), the page given at construction before any click, or -1. */
    int getPage() const noexcept { return selectedPage; }

    /** Called from the message loop after a click, with the page last chosen (zero-based). */
    std::function<void (int page)> onPageChosen;

    /** The picker's component name, by which it can be found. */
    static constexpr const char* componentName = "page picker";

    static constexpr int numPages = 24;

    /** Space left free around the page buttons, in pixels. */
    static constexpr int margin = 8;

    /** Where the button of page index (zero-based) goes in a picker of this size:
        3 columns by 8 rows when narrower than tall, else 6 by 4, numbered row by row.
    */
    static juce::Rectangle<int> getCellBounds (int index, int width, int height) noexcept;

private:
    int selectedPage;
    juce::OwnedArray<juce::TextButton> pageButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PagePickerComponent)
};
