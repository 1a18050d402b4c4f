#include "PagePickerComponent.h"

PagePickerComponent::PagePickerComponent (int page)
    : selectedPage (page)
{
    setName (componentName);
    setWantsKeyboardFocus (true); // takes the keyboard while open, so no key reaches a button under it

    for (int n = 1; n <= numPages; ++n)
    {
        auto* button = new juce::TextButton (juce::String(), juce::String());
        addAndMakeVisible (button);
        button->setButtonText (juce::String (n));
        button->setWantsKeyboardFocus (false);

        if (n - 1 == page)
        {
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::lightblue);
        }
        else
        {
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        }

        button->addListener (this);
        pageButtons.add (button);
    }
}

PagePickerComponent::~PagePickerComponent() = default;

void PagePickerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x50000000));
}

juce::Rectangle<int> PagePickerComponent::getCellBounds (int index, int width, int height) noexcept
{
    const int columns = width < height ? 3 : 6;
    const int rows = numPages / columns;

    const int cellW = (width - 2 * margin) / columns;
    const int cellH = (height - 2 * margin) / rows;

    // What the division leaves over is shared on both sides, the smaller half first.
    const int offsetX = margin + ((width - 2 * margin) - columns * cellW) / 2;
    const int offsetY = margin + ((height - 2 * margin) - rows * cellH) / 2;

    return { offsetX + (index % columns) * cellW, offsetY + (index / columns) * cellH, cellW, cellH };
}

void PagePickerComponent::resized()
{
    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons.getUnchecked (i)->setBounds (getCellBounds (i, getWidth(), getHeight()));
}

void PagePickerComponent::buttonClicked (juce::Button* button)
{
    const auto page = pageButtons.indexOf (dynamic_cast<juce::TextButton*> (button));

    if (page < 0)
        return;

    selectedPage = page;

    // Two quick clicks make two calls: the first brings the last choice, and
    // the owner has closed the picker before the second.
    juce::MessageManager::callAsync ([picker = juce::Component::SafePointer<PagePickerComponent> (this)]
        {
            if (picker != nullptr && picker->onPageChosen)
                picker->onPageChosen (picker->getPage()); });
}
