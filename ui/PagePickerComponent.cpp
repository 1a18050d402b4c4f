#include "PagePickerComponent.h"

PagePickerComponent::PagePickerComponent (int page)
    : selectedPage (page)
{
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

void PagePickerComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int columns = w < h ? 3 : 6;
    const int rows = w < h ? 8 : 4;

    const int cellW = (w - 16) / columns;
    const int cellH = (h - 16) / rows;

    // What the division leaves over is shared on both sides, the smaller half first.
    const int offsetX = 8 + ((w - 16) - columns * cellW) / 2;
    const int offsetY = 8 + ((h - 16) - rows * cellH) / 2;

    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons.getUnchecked (i)->setBounds (offsetX + (i % columns) * cellW,
            offsetY + (i / columns) * cellH,
            cellW,
            cellH);
}

void PagePickerComponent::buttonClicked (juce::Button* button)
{
    selectedPage = pageButtons.indexOf (dynamic_cast<juce::TextButton*> (button));

    if (auto* parent = getParentComponent())
        parent->postCommandMessage (pageChosenCommandId);
}
