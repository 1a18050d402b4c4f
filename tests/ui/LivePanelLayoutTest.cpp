#include "PanelTestUtils.h"

#include <BinaryData.h>

using namespace PanelTestUtils;

namespace
{
class LivePanelLayout : public ::testing::Test
{
protected:
    juce::Rectangle<int> boundsOf (const juce::String& name)
    {
        auto* child = findChild (panel, name);
        return child != nullptr ? child->getBounds() : juce::Rectangle<int> { -1, -1, -1, -1 };
    }

    LpNet net;

    ConsoleMirror mirror { net };
    LivePanelComponent panel { mirror };
};

// One panel size, one child and the rectangle it must have in the panel's coordinates. The recall
// label rows show how label and button are tied: the label covers the bottom quarter of its
// button, rounded down. At 1024 x 768 button 1 is 83 high from y 77, so its label is 83 / 4 = 20
// high and starts at 77 + 83 - 20 = 140.
struct ChildCase
{
    int width, height;
    const char* child; // a component name, or "recall label N"
    juce::Rectangle<int> expected;
};

// Worked examples of the panel's layout (plus a few hand-checked portrait values at 1200 x 1600).
const ChildCase childCases[] = {
    { 320, 480, "stop button", { 147, 351, 100, 54 } },
    { 320, 480, "recall button 1", { 16, 48, 61, 60 } },
    { 320, 480, "recall label 1", { 16, 93, 61, 15 } },
    { 320, 480, "gm label", { 8, 262, 68, 16 } },
    { 320, 480, "page label", { 42, 10, 73, 13 } },
    { 320, 480, "info button", { 285, 3, 25, 25 } },
    { 480, 320, "stop button", { 299, 96, 107, 50 } },
    { 480, 320, "recall button 1", { 13, 40, 65, 56 } },
    { 480, 320, "recall label 1", { 13, 82, 65, 14 } },
    { 480, 320, "info button", { 439, 1, 25, 25 } },
    { 1024, 768, "recall button 1", { 16, 77, 79, 83 } },
    { 1024, 768, "recall button 48", { 928, 345, 79, 83 } },
    { 1024, 768, "recall label 1", { 16, 140, 79, 20 } },
    { 1024, 768, "recall label 48", { 928, 408, 79, 20 } },
    { 1024, 768, "info button", { 980, 12, 23, 27 } },
    { 1200, 1600, "stop button", { 552, 1171, 373, 179 } },
    { 1200, 1600, "recall button 12", { 912, 588, 229, 199 } },
};

struct FontCase
{
    int width, height;
    const char* label; // a component name, or "recall label N"
    float expectedHeight;
};

// The gm and page labels use 0.7 of their own height: 16 gives 11.2 and 13 gives 9.1. A recall
// label's font is a fifth of its button's height instead, so at 1024 x 768 it is 83 * 0.2 = 16.6,
// where 0.8 of the label's whole-pixel height of 20 would give only 16.
const FontCase fontCases[] = {
    { 320, 480, "gm label", 11.2f },
    { 320, 480, "page label", 9.1f },
    { 320, 480, "recall label 1", 12.0f },
    { 480, 320, "recall label 1", 11.2f },
    { 1024, 768, "recall label 1", 16.6f },
    { 1024, 768, "recall label 48", 16.6f },
};

// Recall labels have empty names, so they can't be found by name as the other children are. For
// "recall label 48" the text after the last space, "48", becomes the number passed to recallLabel.
// Callers must check the result for null.
juce::Component* childFor (LivePanelComponent& panel, const juce::String& name)
{
    if (name.startsWith ("recall label "))
        return recallLabel (panel, name.fromLastOccurrenceOf (" ", false, false).getIntValue());

    return findChild (panel, name);
}

enum class Shape
{
    portrait,
    landscape,
    wide
};

struct ShapeCase
{
    int width, height;
    Shape shape;
};

// These rows sit on the borders between the shapes. Height greater than width means portrait,
// whatever the width, so 1000 x 1001 is portrait while 1000 x 1000 is wide. Otherwise a width of
// 1000 or more is wide and anything narrower is landscape; a square counts as not portrait.
const ShapeCase shapeCases[] = {
    { 320, 480, Shape::portrait },
    { 480, 320, Shape::landscape },
    { 999, 999, Shape::landscape },
    { 1000, 1000, Shape::wide },
    { 999, 500, Shape::landscape },
    { 1000, 500, Shape::wide },
    { 1024, 768, Shape::wide },
    { 1000, 1001, Shape::portrait },
    { 1200, 1600, Shape::portrait },
};

struct AreaCase
{
    int width, height;
    juce::Rectangle<int> recallArea;
};

// Each rectangle is the darker area painted behind the recalls. In portrait it spans the full
// width, while the other two sizes leave a margin on both sides, which decides which neighbouring
// pixels can be checked.
const AreaCase areaCases[] = {
    { 320, 480, { 0, 34, 320, 214 } },
    { 480, 320, { 9, 36, 213, 243 } },
    { 1024, 768, { 10, 65, 1002, 374 } },
};

constexpr juce::uint32 background = 0xff233845;
constexpr juce::uint32 recallArea = 0xff182d3a;

// Calls paint directly, so the children are not drawn and can't cover the pixels under test. The
// image has the panel's current size: call this after setSize, and again after each resize.
juce::Image paintPanelOnly (LivePanelComponent& panel)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paint (g);
    return image;
}
} // namespace

TEST_F (LivePanelLayout, StartsInPortraitWithTwelveEmptyRecallsAndInitialTexts)
{
    EXPECT_EQ (panel.getWidth(), 320);
    EXPECT_EQ (panel.getHeight(), 480);
    EXPECT_EQ (panel.getName(), juce::String());
    EXPECT_EQ (overlaysOpen (panel), 0);

    EXPECT_EQ (label (panel, "gm label")->getText(), "GM");
    EXPECT_EQ (label (panel, "function label")->getText(), "Func");
    EXPECT_EQ (label (panel, "connect label")->getText(), "Searching...");
    // Before any connection the text has no colon. After a lost connection it reads "Page: ?", so
    // the two states can be told apart.
    EXPECT_EQ (label (panel, "page label")->getText(), "Page ?");

    for (int n = 1; n <= 48; ++n)
    {
        SCOPED_TRACE (n);
        auto* button = recallButton (panel, n);
        auto* name = recallLabel (panel, n);
        // These are assertions rather than expectations because the lines below dereference both
        // pointers.
        ASSERT_NE (button, nullptr);
        ASSERT_NE (name, nullptr);
        EXPECT_EQ (button->isVisible(), n <= 12);
        EXPECT_EQ (name->isVisible(), n <= 12);
        EXPECT_EQ (name->getName(), juce::String());
        EXPECT_EQ (name->getText(), juce::String());
        EXPECT_TRUE (showsArt (*button, false));

        // Labels stack over the buttons, every one after every button.
        EXPECT_GT (panel.getIndexOfChildComponent (name), panel.getIndexOfChildComponent (findChild (panel, "info button")));
    }
}

TEST_F (LivePanelLayout, ChildrenHaveTheirNamesKindsAndStackingOrder)
{
    // The expected properties of one child; its place in the vector is its expected index in the
    // panel. A false mustBeVisible means visibility is not checked here, not that the child must
    // be hidden, since only some recalls show at the starting size.
    struct Child
    {
        juce::String name; // empty: a recall label
        bool isButton;
        bool mustBeVisible;
    };

    std::vector<Child> expected;

    // The buttons in the order of the panel's table, then the labels over them.
    for (const char* name : { "stop button", "tap button", "step button", "forward button", "reverse button", "bally button", "gm full on", "gm fade on", "gm fade off", "gm full off" })
        expected.push_back ({ name, true, true });

    for (int n = 1; n <= LivePanelComponent::numRecalls; ++n)
        expected.push_back ({ "recall button " + juce::String (n), true, false });

    for (const Child& child : std::initializer_list<Child> { { "function button", true, true }, { "page button", true, true }, { "info button", true, true }, { "gm label", false, true }, { "function label", false, true }, { "connect label", false, true }, { "page label", false, true } })
        expected.push_back (child);

    for (int n = 1; n <= LivePanelComponent::numRecalls; ++n)
        expected.push_back ({ {}, false, false });

    // The count has to match before the loop starts, because getChildComponent returns null for an
    // index past the end and the loop uses the pointer unchecked.
    ASSERT_EQ (panel.getNumChildComponents(), (int) expected.size()) << "the panel has children it should not, or lacks some";

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* child = panel.getChildComponent ((int) i);
        EXPECT_EQ (child->getName(), expected[i].name) << "child " << i;
        // Both casts are checked so that a child of some third kind fails, and so does one with
        // the right name but the wrong class.
        EXPECT_EQ (dynamic_cast<juce::ImageButton*> (child) != nullptr, expected[i].isButton) << "child " << i;
        EXPECT_EQ (dynamic_cast<juce::Label*> (child) != nullptr, ! expected[i].isButton) << "child " << i;

        if (expected[i].mustBeVisible)
        {
            EXPECT_TRUE (child->isVisible()) << "child " << i;
        }
    }
}

// What the operator meets: how each label reads and whether it takes clicks.
// No label is editable, so the editor's own settings are left out.
TEST_F (LivePanelLayout, LabelsHaveTheirSettings)
{
    struct LabelCase
    {
        juce::Label* label;
        juce::Justification justification;
        bool interceptsClicks;
    };

    std::vector<LabelCase> cases {
        { label (panel, "gm label"), juce::Justification::centred, true },
        { label (panel, "function label"), juce::Justification::centredRight, true },
        { label (panel, "connect label"), juce::Justification::centred, true },
        { label (panel, "page label"), juce::Justification::centredLeft, true },
    };

    // Recall labels lie over their buttons, so they must let clicks through; the four named labels
    // keep the normal behaviour.
    for (int n = 1; n <= 48; ++n)
        cases.push_back ({ recallLabel (panel, n), juce::Justification::centred, false });

    for (const auto& c : cases)
    {
        ASSERT_NE (c.label, nullptr);
        SCOPED_TRACE (c.label->getName());
        // Compared as flags so that a failure prints plain integers.
        EXPECT_EQ (c.label->getJustificationType().getFlags(), c.justification.getFlags());
        EXPECT_EQ (c.label->getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_FALSE (c.label->isEditableOnSingleClick());
        EXPECT_FALSE (c.label->isEditableOnDoubleClick());
        EXPECT_EQ (c.label->findColour (juce::Label::textColourId), juce::Colours::white);
        EXPECT_FALSE (c.label->isColourSpecified (juce::Label::backgroundColourId));
        // Long text may be squeezed to a fifth of its normal width to fit the label before it has
        // to be cut.
        EXPECT_FLOAT_EQ (c.label->getMinimumHorizontalScale(), 0.2f);

        bool interceptsSelf = true, interceptsChildren = true;
        c.label->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
        EXPECT_EQ (interceptsSelf, c.interceptsClicks);

        if (! c.interceptsClicks)
        {
            // A label that ignores clicks must refuse them for its children as well, or a child
            // component could still catch the press.
            EXPECT_FALSE (interceptsChildren);
        }
    }
}

TEST_F (LivePanelLayout, ChildBoundsMatchWorkedExamples)
{
    for (const auto& c : childCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " " + c.child);
        // JUCE lays out again only when the size really changes. The first rows use 320 x 480, the
        // size the panel starts with, so they check the layout made during construction; rows that
        // repeat a size check the same layout again.
        panel.setSize (c.width, c.height);
        auto* child = childFor (panel, c.child);
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (child->getBounds(), c.expected);
    }
}

TEST_F (LivePanelLayout, LabelFontsFollowTheirHeight)
{
    for (const auto& c : fontCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " " + c.label);
        panel.setSize (c.width, c.height);
        auto* l = dynamic_cast<juce::Label*> (childFor (panel, c.label));
        ASSERT_NE (l, nullptr);
        EXPECT_FLOAT_EQ (l->getFont().getHeight(), c.expectedHeight);
        EXPECT_EQ (l->getFont().getStyleFlags(), juce::Font::plain);
    }

    // The hidden function label is sized and given a font too.
    panel.setSize (1024, 768);
    // Layout must not skip hidden children: the function label is laid out here although the wide
    // shape hides it. Its height of 24 gives a font of 24 * 0.7 = 16.8.
    auto* functionLabel = label (panel, "function label");
    EXPECT_FALSE (functionLabel->isVisible());
    EXPECT_EQ (functionLabel->getBounds(), juce::Rectangle<int> (827, 475, 119, 24));
    EXPECT_FLOAT_EQ (functionLabel->getFont().getHeight(), 24 * 0.7f);
}

TEST_F (LivePanelLayout, ShapeDecidesWhichChildrenShow)
{
    for (const auto& c : shapeCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel.setSize (c.width, c.height);

        const bool wide = c.shape == Shape::wide;

        // Recalls 13 to 48 have room only in the wide shape. The narrower shapes show twelve at a
        // time and keep the function button to change the bank, which is why its visibility below
        // is the exact opposite.
        for (int n = 13; n <= 48; ++n)
        {
            EXPECT_EQ (recallButton (panel, n)->isVisible(), wide) << n;
            EXPECT_EQ (recallLabel (panel, n)->isVisible(), wide) << n;
        }

        for (int n = 1; n <= 12; ++n)
            EXPECT_TRUE (recallButton (panel, n)->isVisible() && recallLabel (panel, n)->isVisible()) << n;

        EXPECT_EQ (findChild (panel, "function button")->isVisible(), ! wide);
        EXPECT_EQ (label (panel, "function label")->isVisible(), ! wide);

        // Portrait rows hold four recalls, landscape rows three, wide rows twelve.
        const auto first = recallButton (panel, 1)->getBounds();
        const auto fourth = recallButton (panel, 4)->getBounds();
        const auto thirteenth = recallButton (panel, 13)->getBounds();

        // The position of recall 4 separates three columns from more than three: it starts the
        // second row in landscape and stays on the first row otherwise. Only recall 13, directly
        // below recall 1, shows that a wide row holds exactly twelve.
        switch (c.shape)
        {
            case Shape::portrait:
                EXPECT_EQ (fourth.getY(), first.getY());
                EXPECT_GT (fourth.getX(), first.getX());
                break;
            case Shape::landscape:
                EXPECT_EQ (fourth.getX(), first.getX());
                EXPECT_GT (fourth.getY(), first.getY());
                break;
            case Shape::wide:
                EXPECT_EQ (fourth.getY(), first.getY());
                EXPECT_EQ (thirteenth.getX(), first.getX());
                EXPECT_GT (thirteenth.getY(), first.getY());
                break;
        }
    }
}

TEST_F (LivePanelLayout, PaintsBackgroundAndRecallArea)
{
    for (const auto& c : areaCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel.setSize (c.width, c.height);
        const auto image = paintPanelOnly (panel);
        const auto r = c.recallArea;

        auto argbAt = [&] (int x, int y)
        { return image.getPixelAt (x, y).getARGB(); };

        // getRight and getBottom are one past the last pixel inside. The portrait area starts at y
        // 34 and is 214 high, so its last row is 247, and row 248 must already be background.
        EXPECT_EQ (argbAt (r.getX(), r.getY()), recallArea);
        EXPECT_EQ (argbAt (r.getRight() - 1, r.getBottom() - 1), recallArea);
        EXPECT_EQ (argbAt (r.getRight() - 1, r.getY()), recallArea);
        EXPECT_EQ (argbAt (r.getX(), r.getY() - 1), background);
        EXPECT_EQ (argbAt (r.getX(), r.getBottom()), background);

        // Skipped when the area touches the edge of the panel, as in portrait where x is 0: a
        // pixel outside the image reads as transparent and would never equal the background.
        if (r.getX() > 0)
        {
            EXPECT_EQ (argbAt (r.getX() - 1, r.getY()), background);
        }

        if (r.getRight() < c.width)
        {
            EXPECT_EQ (argbAt (r.getRight(), r.getY()), background);
        }
    }
}

TEST_F (LivePanelLayout, LogoIsDrawnOnlyInTheWideLayoutAtItsOwnSize)
{
    // Where the wide layout puts the 128 x 32 logo: centred in (819, 677, 171, 65).
    const juce::Rectangle<int> logoArea { 819, 677, 171, 65 };

    // Repaints the panel at its current size and returns the smallest rectangle around the pixels
    // in the given area that differ from the background, or an empty one if none do. Faint,
    // blended edge pixels count too. The area must lie inside the panel, since pixels beyond it
    // are transparent and would count as painted.
    auto paintedBoundsIn = [this] (juce::Rectangle<int> area)
    {
        const auto image = paintPanelOnly (panel);
        juce::Rectangle<int> found;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() != background)
                    found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });

        return found;
    };

    panel.setSize (1024, 768);
    const auto drawn = paintedBoundsIn (logoArea);
    ASSERT_FALSE (drawn.isEmpty());

    // Centred at its own size (half-pixel centring may spill one pixel).
    const juce::Rectangle<int> expected { 840, 693, 130, 34 };
    EXPECT_TRUE (expected.contains (drawn)) << drawn.toString();
    // Lying inside the expected rectangle is not enough, as a logo drawn far too small would pass;
    // more than half its width must be found.
    EXPECT_GT (drawn.getWidth(), 64);

    // The same spot in a large landscape panel stays plain.
    panel.setSize (999, 768);
    EXPECT_TRUE (paintedBoundsIn (logoArea.withY (676).withHeight (64)).isEmpty());
}

TEST_F (LivePanelLayout, PressOnRecallLabelReachesTheButtonBeneath)
{
    panel.setVisible (true); // hit-testing only looks at visible components
    for (auto size : { juce::Point<int> (320, 480), { 480, 320 }, { 1024, 768 } })
    {
        panel.setSize (size.x, size.y);

        // The first and last of the recalls that are visible at all three sizes.
        for (int n : { 1, 12 })
        {
            auto* nameLabel = recallLabel (panel, n);
            const auto point = nameLabel->getBounds().getCentre();
            // Fails for an empty label, whose centre is not inside it, so the hit test below can't
            // pass on a label that was never laid out.
            ASSERT_TRUE (nameLabel->getBounds().contains (point));
            EXPECT_EQ (panel.getComponentAt (point), recallButton (panel, n)) << size.toString() << " " << n;
        }
    }

    // Transparent pixels of the art count: the button's whole rectangle takes the press.
    auto* stop = findChild (panel, "stop button");
    EXPECT_EQ (panel.getComponentAt (stop->getPosition()), stop);
}

TEST_F (LivePanelLayout, RecallButtonsAreFittedAndOthersStretched)
{
    ImageRectRecorder recorder;

    auto* first = recallButton (panel, 1); // 61 x 60, art 122 x 112
    // Fitted art keeps its proportions. The scale is the smaller of 61 / 122 = 0.5 and 60 / 112,
    // so the art becomes 61 x 56 and the 4 spare rows are split, 2 above and 2 below.
    EXPECT_EQ (recorder.paintAndRecord (*first), juce::Rectangle<int> (0, 2, 61, 56));

    auto* stop = findChild<juce::ImageButton> (panel, "stop button"); // 100 x 54
    EXPECT_EQ (recorder.paintAndRecord (*stop), juce::Rectangle<int> (0, 0, 100, 54));

    auto* info = findChild<juce::ImageButton> (panel, "info button"); // 25 x 25, square art
    EXPECT_EQ (recorder.paintAndRecord (*info), juce::Rectangle<int> (0, 0, 25, 25));

    panel.setSize (480, 320);
    auto* page = findChild<juce::ImageButton> (panel, "page button"); // 32 x 30, square art
    // Square art in a 32 x 30 button stays square: it is limited by the height to 30 x 30, and the
    // 2 spare columns put it at x 1.
    EXPECT_EQ (recorder.paintAndRecord (*page), juce::Rectangle<int> (1, 0, 30, 30));
}

TEST_F (LivePanelLayout, HeldButtonIsDarkened)
{
    ImageRectRecorder recorder;
    auto* info = findChild<juce::ImageButton> (panel, "info button");

    recorder.paintAndRecord (*info);
    EXPECT_EQ (recorder.lastOverlay, juce::Colour (0x00000000));

    info->setState (juce::Button::buttonDown);
    recorder.paintAndRecord (*info);
    // Black with an alpha of 0x20, 32 out of 255, so the art is darkened by about an eighth.
    EXPECT_EQ (recorder.lastOverlay, juce::Colour (0x20000000));
    // The held look comes from the overlay alone, laid over the same image as at rest.
    EXPECT_TRUE (recorder.lastImage == info->getNormalImage());

    info->setState (juce::Button::buttonNormal);
    recorder.paintAndRecord (*info);
    EXPECT_EQ (recorder.lastOverlay, juce::Colour (0x00000000));
}

TEST_F (LivePanelLayout, WideLayoutResetsBankAndNarrowingShowsFunctionAgain)
{
    auto* functionButton = findChild<juce::Button> (panel, "function button");
    auto* functionLabel = label (panel, "function label");

    // Two clicks move from "Func" past "Shift" to "Ctlr", so the reset has something to undo.
    quickClick (*functionButton);
    quickClick (*functionButton);
    EXPECT_EQ (functionLabel->getText(), "Ctlr");

    panel.setSize (1024, 768);
    EXPECT_EQ (functionLabel->getText(), "Func");
    EXPECT_FALSE (functionLabel->isVisible());
    EXPECT_FALSE (functionButton->isVisible());

    panel.setSize (480, 320);
    EXPECT_EQ (functionLabel->getText(), "Func");
    EXPECT_TRUE (functionLabel->isVisible());
    EXPECT_TRUE (functionButton->isVisible());

    // The next click starts again from the first bank.
    quickClick (*functionButton);
    EXPECT_EQ (functionLabel->getText(), "Shift");
}

TEST (LivePanelLifetime, DestroyedBeforeFirstTickAndWithOverlaysOpen)
{
    LpNet net;
    ConsoleMirror mirror { net };

    for (const auto* openerName : { "", "page button", "info button" })
    {
        auto panel = std::make_unique<LivePanelComponent> (mirror);
        juce::Component::SafePointer<juce::Component> overlay;

        if (juce::String (openerName).isNotEmpty())
        {
            const auto closedChildren = panel->getNumChildComponents();
            quickClick (*findChild<juce::Button> (*panel, openerName));
            ASSERT_EQ (panel->getNumChildComponents(), closedChildren + 1);
            overlay = panel->getChildComponent (closedChildren);
            EXPECT_EQ (overlay.getComponent(), openOverlay (*panel)) << "the overlay goes on top";
        }

        panel = nullptr;
        EXPECT_EQ (overlay.getComponent(), nullptr);
        pumpFor (600); // a destroyed panel's timer must not fire
    }
}
