/*
 * Tests the page picker by itself, with neither panel nor console: its grid, labels, highlight,
 * shade and the callback that reports a choice. The tests reach the buttons by child index, which
 * relies on the 24 page buttons being the picker's children in page order. Layout and colours are
 * read straight after construction or resizing, while the click test has to pump messages before a
 * choice is reported.
 */
#include "PanelTestUtils.h"

#include "ui/PagePickerComponent.h"

using namespace PanelTestUtils;

namespace
{
juce::TextButton* pageButton (PagePickerComponent& picker, int index)
{
    return dynamic_cast<juce::TextButton*> (picker.getChildComponent (index));
}

struct GridCase
{
    int width, height;
    int columns;
    juce::Rectangle<int> first, last;
};

// Each last cell follows from the first: at 320x480, three columns and eight rows give x = 8 + 2 *
// 101 = 210 and y = 8 + 7 * 58 = 414. A square takes the six columns of the landscape shape, so
// its last cell is at 8 + 5 * 64 = 328 and 8 + 3 * 96 = 296.
const GridCase gridCases[] = {
    { 320, 480, 3, { 8, 8, 101, 58 }, { 210, 414, 101, 58 } },
    { 480, 320, 6, { 9, 8, 77, 76 }, { 394, 236, 77, 76 } },
    { 400, 400, 6, { 8, 8, 64, 96 }, { 328, 296, 64, 96 } },
};
} // namespace

TEST (PagePicker, LaysOutItsGridByShape)
{
    for (const auto& c : gridCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        PagePickerComponent picker (-1);
        picker.setSize (c.width, c.height);
        ASSERT_EQ (picker.getNumChildComponents(), 24);

        EXPECT_EQ (pageButton (picker, 0)->getBounds(), c.first);
        EXPECT_EQ (pageButton (picker, 23)->getBounds(), c.last);

        // Cells touch, row by row.
        EXPECT_EQ (pageButton (picker, 1)->getX(), c.first.getRight());
        // The child whose index equals the column count is the first cell of the second row.
        EXPECT_EQ (pageButton (picker, c.columns)->getY(), c.first.getBottom());
        EXPECT_EQ (pageButton (picker, c.columns)->getX(), c.first.getX());
    }
}

TEST (PagePicker, ButtonsReadOneToTwentyFourAndNeverTakeFocus)
{
    PagePickerComponent picker (3);

    for (int i = 0; i < 24; ++i)
    {
        auto* button = pageButton (picker, i);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), juce::String (i + 1));
        EXPECT_EQ (button->getName(), juce::String());
        EXPECT_EQ (button->getTooltip(), juce::String());
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_TRUE (button->isVisible());
    }

    EXPECT_EQ (picker.getPage(), 3);
}

TEST (PagePicker, HighlightsOnlyTheCurrentPage)
{
    // -1, 24 and 100 match no button, so in those rounds the loop expects all 24 to look
    // unselected.
    for (int page : { -1, 0, 5, 23, 24, 100 })
    {
        SCOPED_TRACE (page);
        PagePickerComponent picker (page);

        for (int i = 0; i < 24; ++i)
        {
            auto* button = pageButton (picker, i);

            if (i == page)
            {
                EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colours::lightblue);
                // The highlighted button must not carry a text colour of its own, so it falls back
                // to the look and feel's.
                EXPECT_FALSE (button->isColourSpecified (juce::TextButton::textColourOffId));
            }
            else
            {
                EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colours::blue);
                EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colours::white);
            }
        }
    }
}

TEST (PagePicker, PaintsATranslucentShade)
{
    PagePickerComponent picker (-1);
    picker.setSize (320, 480);
    // Starts transparent, and paint() draws no children, so each pixel read is the shade alone:
    // black with alpha 0x50, or 80 of 255.
    juce::Image image (juce::Image::ARGB, 320, 480, true);
    juce::Graphics g (image);
    picker.paint (g);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0x50000000u);
    EXPECT_EQ (image.getPixelAt (319, 479).getARGB(), 0x50000000u);
}

TEST (PagePicker, AClickTellsTheOwnerLaterAndAPickerGoneByThenNoOne)
{
    // Declared before the picker, so the reference its callback captures outlives it.
    juce::Array<int> chosen;
    auto picker = std::make_unique<PagePickerComponent> (2);
    picker->onPageChosen = [&] (int page)
    { chosen.add (page); };

    // Later, from the message loop, so the owner may delete the picker there.
    pageButton (*picker, 6)->triggerClick();
    // triggerClick() has only posted a message so far; a callback made here would run inside the
    // click, where deleting the picker is not possible.
    EXPECT_TRUE (chosen.isEmpty());
    ASSERT_TRUE (pumpUntil ([&]
        { return chosen.size() == 1; }));
    EXPECT_EQ (chosen[0], 6);
    EXPECT_EQ (picker->getPage(), 6);

    // A button that is not one of the picker's chooses nothing.
    juce::TextButton stranger;
    picker->buttonClicked (&stranger);
    picker->buttonClicked (nullptr);
    EXPECT_EQ (picker->getPage(), 6);

    // Chosen, then deleted before the call: no one hears of it.
    pageButton (*picker, 9)->triggerClick();
    picker = nullptr;
    pumpFor (200);
    // Still just the first choice: a 9 here would mean that the callback outlived its picker.
    EXPECT_EQ (chosen, juce::Array<int> ({ 6 }));
}
