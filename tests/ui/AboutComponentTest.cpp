#include "PanelTestUtils.h"

#include "CorvelVersion.h"
#include "ui/AboutComponent.h"

using namespace PanelTestUtils;

namespace
{
// One view size with the values expected at it. The table rows below fill the fields by position,
// so a changed order here must be followed there.
struct AboutCase
{
    int width, height;
    juce::Rectangle<int> nameLabel, infoLabel, webLink, done;
    // In both rows the name font is 0.7 of its label's height: 24 gives 16.8 and 16 gives 11.2.
    // The info font differs by shape: 200 * 0.07 = 14 in the tall view, 133 * 0.125 * 0.7 =
    // 11.6375 in the wide one.
    float nameFont, infoFont;
    juce::Rectangle<int> logoArea;
};

// Worked examples of the About view's layout; zero-sized rectangles are not checked.
const AboutCase aboutCases[] = {
    { 320, 480, { 24, 128, 271, 24 }, { 24, 160, 271, 200 }, { 60, 363, 195, 40 }, { 64, 423, 187, 40 }, 16.8f, 14.0f, { 100, 4, 120, 126 } },
    { 480, 320, { 36, 85, 407, 16 }, { 36, 106, 407, 133 }, {}, {}, 11.2f, 11.6375f, { 150, 3, 179, 84 } },
};

template <typename Type>
Type* child (AboutComponent& about, const juce::String& name)
{
    return findChild<Type> (about, name);
}

// Found by its type, as the first hyperlink among the direct children; null if there is none.
juce::HyperlinkButton* webLink (AboutComponent& about)
{
    for (auto* c : about.getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (c))
            return link;

    return nullptr;
}
} // namespace

TEST (AboutView, ChildrenTextsAndColours)
{
    AboutComponent about;
    EXPECT_EQ (about.getWidth(), 320);
    EXPECT_EQ (about.getHeight(), 480);
    ASSERT_EQ (about.getNumChildComponents(), 5);

    auto* name = child<juce::Label> (about, "Name Label");
    auto* info = child<juce::Label> (about, "Info Label");
    auto* done = child<juce::TextButton> (about, "new button");
    auto* link = webLink (about);
    ASSERT_TRUE (name != nullptr && info != nullptr && done != nullptr && link != nullptr);

    // Stacked in creation order.
    EXPECT_EQ (about.getChildComponent (0), name);
    EXPECT_EQ (about.getChildComponent (1), info);
    EXPECT_EQ (about.getChildComponent (2), done);
    EXPECT_EQ (about.getChildComponent (3), link);

    EXPECT_EQ (name->getText(), juce::String ("Corvel ") + CorvelVersion::appVersion);
    EXPECT_EQ (info->getText(),
        "This application is part of the Hallion family of DMX control products\n\n"
        "It allows you to remotely control part of the 'Live Panel' screen\n\n"
        "Keep your show lighting interesting even when you are away from the control booth\n\n"
        "For more information, free downloads, or help, visit us online at:");

    EXPECT_EQ (name->getJustificationType().getFlags(), juce::Justification::centred);
    EXPECT_EQ (info->getJustificationType().getFlags(), juce::Justification::centredTop);

    for (auto* l : { name, info })
    {
        EXPECT_FALSE (l->isEditableOnSingleClick());
        EXPECT_FALSE (l->isEditableOnDoubleClick());
        EXPECT_EQ (l->findColour (juce::Label::textColourId), juce::Colours::white);
        EXPECT_FLOAT_EQ (l->getMinimumHorizontalScale(), 0.2f);
        EXPECT_EQ (l->getFont().getStyleFlags(), juce::Font::plain);
    }

    EXPECT_EQ (done->getButtonText(), "Done");
    EXPECT_EQ (done->getTooltip(), juce::String());
    EXPECT_EQ (done->findColour (juce::TextButton::buttonColourId), juce::Colours::blue);
    EXPECT_EQ (done->findColour (juce::TextButton::textColourOnId), juce::Colours::white);
    EXPECT_EQ (done->findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    EXPECT_EQ (link->getButtonText(), AboutComponent::webAddressShort);
    EXPECT_EQ (link->getURL().toString (true), AboutComponent::webAddressFull);
    EXPECT_EQ (link->getTooltip(), AboutComponent::webAddressFull);
    EXPECT_TRUE (juce::URL (AboutComponent::webAddressFull).getDomain() == AboutComponent::webAddressShort);
    EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xec6c6ceeu);
}

TEST (AboutView, GeometryAndFontsFollowTheViewShape)
{
    for (const auto& c : aboutCases)
    {
        // Adds the view size to failure messages, which would otherwise not tell the rows apart.
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        AboutComponent about;
        about.setSize (c.width, c.height);

        auto* name = child<juce::Label> (about, "Name Label");
        auto* info = child<juce::Label> (about, "Info Label");
        EXPECT_EQ (name->getBounds(), c.nameLabel);
        EXPECT_EQ (info->getBounds(), c.infoLabel);
        EXPECT_FLOAT_EQ (name->getFont().getHeight(), c.nameFont);
        EXPECT_FLOAT_EQ (info->getFont().getHeight(), c.infoFont);

        if (! c.webLink.isEmpty())
        {
            EXPECT_EQ (webLink (about)->getBounds(), c.webLink);
        }

        if (! c.done.isEmpty())
        {
            EXPECT_EQ (child<juce::TextButton> (about, "new button")->getBounds(), c.done);
        }

        // Logo: black background, art scaled to fit the logo area, centred.
        juce::Image image (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (image);
            // Calling paint directly draws the view without its children, so labels and buttons do
            // not count as part of the logo.
            about.paint (g);
        }

        // Grows to the smallest rectangle around the pixels that are not opaque black. With pixels
        // at (110, 10) and (112, 12) it is 3 by 3. The image starts out transparent, so a spot the
        // background missed counts as drawn as well and would stretch it.
        juce::Rectangle<int> drawn;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (image.getPixelAt (x, y).getARGB() != 0xff000000u)
                    drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

        EXPECT_EQ (image.getPixelAt (0, c.height - 1).getARGB(), 0xff000000u);
        ASSERT_FALSE (drawn.isEmpty());
        // One pixel of slack on each side for the edges of the scaled art: the area 100, 4, 120,
        // 126 becomes 99, 3, 122, 128.
        EXPECT_TRUE (c.logoArea.expanded (1).contains (drawn)) << drawn.toString();
    }

    // A square view takes the landscape rule for the About text.
    AboutComponent square;
    square.setSize (400, 400);
    auto* info = child<juce::Label> (square, "Info Label");
    // The same factors as in the 480 x 320 row, so equal sides must not fall under the portrait
    // rule.
    EXPECT_FLOAT_EQ (info->getFont().getHeight(), (float) info->getHeight() * 0.125f * 0.7f);
}

TEST (AboutView, DoneTellsTheOwnerLaterAndAViewGoneByThenNoOne)
{
    // Declared before the view, because the callback holds a reference to it.
    int told = 0;
    auto about = std::make_unique<AboutComponent>();
    about->onDone = [&told]
    { ++told; };

    // The handler is called directly, because a real click on the link would open its address.
    about->buttonClicked (webLink (*about));
    pumpFor (100);
    EXPECT_EQ (told, 0) << "the web link is not Done";

    // Later, from the message loop, so the owner may delete the view there.
    auto* done = child<juce::TextButton> (*about, "new button");
    quickClick (*done);
    // Nothing has pumped the message loop since the click, so the call must still be outstanding.
    EXPECT_EQ (told, 0);
    ASSERT_TRUE (pumpUntil ([&]
        { return told == 1; }));

    // Done, then deleted before the call: no one hears of it.
    quickClick (*done);
    // The view goes while its call is still waiting; the pumping after it gives a call that
    // wrongly survived the time to show up.
    about = nullptr;
    pumpFor (200);
    EXPECT_EQ (told, 1);
}

TEST (AboutView, PhonesAndTabletsShowsOnlyWhereOfferedAndCallsLater)
{
    AboutComponent about;
    auto* phones = child<juce::TextButton> (about, "Phones and tablets");
    ASSERT_NE (phones, nullptr);
    EXPECT_FALSE (phones->isVisible()) << "offered with nothing to open";
    EXPECT_TRUE (phones->getTooltip().endsWith ("(key R)")) << phones->getTooltip();

    int opened = 0;
    about.showPhonesAndTablets ([&opened]
        { ++opened; });
    EXPECT_TRUE (phones->isVisible());

    // Beside the logo, over none of the other children.
    for (auto* other : about.getChildren())
        EXPECT_TRUE (other == phones || ! other->getBounds().intersects (phones->getBounds())) << other->getName();

    phones->triggerClick();
    EXPECT_EQ (opened, 0) << "called before the click's message loop turn";
    pumpUntil ([&]
        { return opened > 0; },
        2000);
    EXPECT_EQ (opened, 1);
}

TEST (AboutView, WebAddressIsShownWhole)
{
    // Text cut short would run to the button's edges with an ellipsis; the whole
    // address, at the link's own size or shrunk to fit, leaves a margin on both
    // sides and is as wide as that text. Debian's two sans faces differ in width
    // (Liberation Sans, which comes with Chromium, is narrower than DejaVu Sans):
    // each one installed is tried as the default.
    juce::StringArray faces;

    for (const auto* face : { "DejaVu Sans", "Liberation Sans" })
        if (juce::Font::findAllTypefaceNames().contains (face))
            faces.add (face);

    ASSERT_FALSE (faces.isEmpty()) << "neither DejaVu Sans nor Liberation Sans is installed (fonts-dejavu-core)";

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    for (const auto& face : faces)
    {
        lookAndFeel.setDefaultSansSerifTypefaceName (face);
        juce::Typeface::clearTypefaceCache();

        for (auto size : { juce::Point<int> (320, 480), { 480, 320 }, { 200, 300 } })
        {
            SCOPED_TRACE (face + " " + size.toString());
            AboutComponent about;
            about.setSize (size.x, size.y);
            auto* link = webLink (about);
            ASSERT_NE (link, nullptr);

            juce::Image image (juce::Image::ARGB, link->getWidth(), link->getHeight(), true);
            {
                juce::Graphics g (image);
                link->paintEntireComponent (g, true);
            }

            int left = image.getWidth(), right = -1;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 0)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x);
                    }

            ASSERT_GE (right, left);
            EXPECT_GE (left, 3);
            EXPECT_LE (right, image.getWidth() - 4);

            // The ink of the whole address in this face, at the link's height
            // or narrowed to the button; a cut or shrunken-away text is narrower.
            const auto natural = juce::Font ((float) link->getHeight() * 0.7f).getStringWidthFloat (AboutComponent::webAddressShort);
            const auto whole = juce::jmin (natural, (float) link->getWidth() * 0.95f);
            EXPECT_GT ((float) (right - left + 1), whole * 0.85f);
        }
    }

    lookAndFeel.setDefaultSansSerifTypefaceName ({}); // the system's own choice again
    juce::Typeface::clearTypefaceCache();
}
