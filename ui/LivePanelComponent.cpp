#include "LivePanelComponent.h"

#include "AboutComponent.h"
#include "PagePickerComponent.h"

#include <BinaryData.h>
#include <PanelArt.h>

const char* const& LivePanelComponent::stop_2x_png = PanelArt::stop_2x_png;
const int LivePanelComponent::stop_2x_pngSize = PanelArt::stop_2x_pngSize;
const char* const& LivePanelComponent::tap_2x_png = PanelArt::tap_2x_png;
const int LivePanelComponent::tap_2x_pngSize = PanelArt::tap_2x_pngSize;
const char* const& LivePanelComponent::step_2x_png = PanelArt::step_2x_png;
const int LivePanelComponent::step_2x_pngSize = PanelArt::step_2x_pngSize;
const char* const& LivePanelComponent::forward_2x_png = PanelArt::forward_2x_png;
const int LivePanelComponent::forward_2x_pngSize = PanelArt::forward_2x_pngSize;
const char* const& LivePanelComponent::reverse_2x_png = PanelArt::reverse_2x_png;
const int LivePanelComponent::reverse_2x_pngSize = PanelArt::reverse_2x_pngSize;
const char* const& LivePanelComponent::bally_2x_png = PanelArt::bally_2x_png;
const int LivePanelComponent::bally_2x_pngSize = PanelArt::bally_2x_pngSize;
const char* const& LivePanelComponent::gmfullOn_2x_png = PanelArt::gmfullOn_2x_png;
const int LivePanelComponent::gmfullOn_2x_pngSize = PanelArt::gmfullOn_2x_pngSize;
const char* const& LivePanelComponent::gmfadeOn_2x_png = PanelArt::gmfadeOn_2x_png;
const int LivePanelComponent::gmfadeOn_2x_pngSize = PanelArt::gmfadeOn_2x_pngSize;
const char* const& LivePanelComponent::gmfadeOff_2x_png = PanelArt::gmfadeOff_2x_png;
const int LivePanelComponent::gmfadeOff_2x_pngSize = PanelArt::gmfadeOff_2x_pngSize;
const char* const& LivePanelComponent::gmfullOff_2x_png = PanelArt::gmfullOff_2x_png;
const int LivePanelComponent::gmfullOff_2x_pngSize = PanelArt::gmfullOff_2x_pngSize;
const char* const& LivePanelComponent::smallButton_2x_png = PanelArt::smallButton_2x_png;
const int LivePanelComponent::smallButton_2x_pngSize = PanelArt::smallButton_2x_pngSize;
const char* const& LivePanelComponent::smallLogo_png = PanelArt::smallLogo_png;
const int LivePanelComponent::smallLogo_pngSize = PanelArt::smallLogo_pngSize;

namespace
{
struct Proportions
{
    float x, y, w, h;
};

// Placement of the fixed children, one column per layout (portrait, landscape, wide),
// in the order of LivePanelComponent::resized()'s child list.
constexpr Proportions childPlacements[][3] = {
    { { 0.46f, 0.7321f, 0.3111f, 0.1121f }, { 0.6222f, 0.2991f, 0.2222f, 0.1558f }, { 0.4949f, 0.7505f, 0.1266f, 0.0967f } }, // stop
    { { 0.2733f, 0.8567f, 0.3111f, 0.1121f }, { 0.4978f, 0.4984f, 0.2222f, 0.1558f }, { 0.4253f, 0.8743f, 0.1266f, 0.0967f } }, // tap
    { { 0.6489f, 0.8567f, 0.3111f, 0.1121f }, { 0.7556f, 0.4984f, 0.2222f, 0.1558f }, { 0.5709f, 0.8743f, 0.1266f, 0.0967f } }, // step
    { { 0.7844f, 0.6791f, 0.1867f, 0.1776f }, { 0.8533f, 0.2243f, 0.1333f, 0.2492f }, { 0.6266f, 0.7041f, 0.0759f, 0.1547f } }, // forward
    { { 0.2622f, 0.6791f, 0.1867f, 0.1776f }, { 0.48f, 0.2243f, 0.1333f, 0.2492f }, { 0.4152f, 0.7041f, 0.0759f, 0.1547f } }, // reverse
    { { 0.46f, 0.5888f, 0.3111f, 0.134f }, { 0.6222f, 0.0872f, 0.2222f, 0.1869f }, { 0.4949f, 0.619f, 0.1266f, 0.116f } }, // bally
    { { 0.0489f, 0.6075f, 0.1556f, 0.0654f }, { 0.5778f, 0.7227f, 0.1111f, 0.0935f }, { 0.3025f, 0.6499f, 0.0633f, 0.058f } }, // gm full on
    { { 0.0489f, 0.7041f, 0.1556f, 0.0654f }, { 0.5778f, 0.8598f, 0.1111f, 0.0935f }, { 0.3025f, 0.735f, 0.0633f, 0.058f } }, // gm fade on
    { { 0.0489f, 0.8131f, 0.1556f, 0.0654f }, { 0.8f, 0.8723f, 0.1111f, 0.0935f }, { 0.3025f, 0.8278f, 0.0633f, 0.058f } }, // gm fade off
    { { 0.0489f, 0.9097f, 0.1556f, 0.0654f }, { 0.8f, 0.7352f, 0.1111f, 0.0935f }, { 0.3025f, 0.913f, 0.0633f, 0.058f } }, // gm full off
    { { 0.0244f, 0.5452f, 0.2111f, 0.0343f }, { 0.6667f, 0.81f, 0.1511f, 0.0498f }, { 0.2886f, 0.6035f, 0.0861f, 0.031f } }, // gm label
    { { 0.8733f, 0.5358f, 0.0933f, 0.0654f }, { 0.3964f, 0.8972f, 0.0668f, 0.0935f }, { 0.9291f, 0.6035f, 0.038f, 0.058f } }, // function button
    { { 0.5733f, 0.5452f, 0.2867f, 0.0343f }, { 0.1826f, 0.9221f, 0.2049f, 0.0498f }, { 0.8076f, 0.619f, 0.1165f, 0.031f } }, // function label
    { { 0.2489f, 0.0187f, 0.5111f, 0.0343f }, { 0.3378f, 0.0187f, 0.3644f, 0.0498f }, { 0.4f, 0.0232f, 0.2076f, 0.031f } }, // connect label
    { { 0.0378f, 0.0031f, 0.0933f, 0.0654f }, { 0.02f, 0.9003f, 0.0668f, 0.0935f }, { 0.0114f, 0.0097f, 0.038f, 0.058f } }, // page button
    { { 0.1311f, 0.0218f, 0.2267f, 0.028f }, { 0.0891f, 0.9221f, 0.1626f, 0.0498f }, { 0.0506f, 0.0232f, 0.0924f, 0.031f } }, // page label
    { { 0.891f, 0.007f, 0.0781f, 0.0521f }, { 0.9154f, 0.004f, 0.0521f, 0.0781f }, { 0.957f, 0.0155f, 0.0228f, 0.0348f } }, // info button
};

constexpr float portraitColumns[] = { 0.0489f, 0.2867f, 0.5244f, 0.76f };
constexpr float portraitRows[] = { 0.0997f, 0.2336f, 0.3676f };
constexpr float landscapeColumns[] = { 0.0267f, 0.1689f, 0.3111f };
constexpr float landscapeRows[] = { 0.1246f, 0.3115f, 0.4984f, 0.6854f };
constexpr float wideColumns[] = { 0.0152f, 0.0962f, 0.1772f, 0.2582f, 0.3392f, 0.4202f, 0.5013f, 0.5823f, 0.6633f, 0.7443f, 0.8253f, 0.9063f };
constexpr float wideRows[] = { 0.1006f, 0.2166f, 0.3327f, 0.4487f };

struct RecallGrid
{
    const float* columns;
    int numColumns;
    const float* rows;
    int numRows;
    float width, height;
};

constexpr RecallGrid recallGrids[] = {
    { portraitColumns, 4, portraitRows, 3, 0.1911f, 0.1246f },
    { landscapeColumns, 3, landscapeRows, 4, 0.1356f, 0.1744f },
    { wideColumns, 12, wideRows, 4, 0.0772f, 0.1083f },
};

constexpr Proportions recallAreas[] = {
    { 0.0f, 0.0714f, 1.0f, 0.4464f },
    { 0.0178f, 0.1121f, 0.4444f, 0.7601f },
    { 0.0101f, 0.0851f, 0.9785f, 0.4874f },
};

constexpr Proportions logoArea { 0.8f, 0.882f, 0.1671f, 0.0851f };

constexpr juce::uint32 backgroundColour = 0xff233845;
constexpr juce::uint32 recallAreaColour = 0xff182d3a;

const char* const bankNames[] = { "Func", "Shift", "Ctlr", "Alt" };

juce::Image getImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

void setButtonImage (juce::ImageButton& button, const juce::Image& image, bool preserveProportions)
{
    button.setImages (false,
        true,
        preserveProportions,
        image,
        1.0f,
        juce::Colour (0x00000000),
        juce::Image(),
        1.0f,
        juce::Colour (0x00000000),
        juce::Image(),
        1.0f,
        juce::Colour (0x20000000),
        0.0f);
}

void applyLabelSettings (juce::Label& label, float fontHeight, juce::Justification justification)
{
    label.setFont (juce::Font (fontHeight, juce::Font::plain));
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}
} // namespace

LivePanelComponent::LivePanelComponent (LpNet* netToUse)
    : net (netToUse)
{
    const auto stretched = false;
    const auto fitted = true;

    addImageButton (stopButton, "stop button", getImage (stop_2x_png, stop_2x_pngSize), stretched, true);
    addImageButton (tapButton, "tap button", getImage (tap_2x_png, tap_2x_pngSize), stretched, true);
    addImageButton (stepButton, "step button", getImage (step_2x_png, step_2x_pngSize), stretched, true);
    addImageButton (forwardButton, "forward button", getImage (forward_2x_png, forward_2x_pngSize), stretched, true);
    addImageButton (reverseButton, "reverse button", getImage (reverse_2x_png, reverse_2x_pngSize), stretched, true);
    addImageButton (ballyButton, "bally button", getImage (bally_2x_png, bally_2x_pngSize), stretched, true);
    addImageButton (gmFullOnButton, "gm full on", getImage (gmfullOn_2x_png, gmfullOn_2x_pngSize), stretched, true);
    addImageButton (gmFadeOnButton, "gm fade on", getImage (gmfadeOn_2x_png, gmfadeOn_2x_pngSize), stretched, true);
    addImageButton (gmFadeOffButton, "gm fade off", getImage (gmfadeOff_2x_png, gmfadeOff_2x_pngSize), stretched, true);
    addImageButton (gmFullOffButton, "gm full off", getImage (gmfullOff_2x_png, gmfullOff_2x_pngSize), stretched, true);

    addFixedLabel (gmLabel, "gm label", "GM", 16.0f, juce::Justification::centred);

    const auto inactive = getImage (BinaryData::sequence_inactive2x_png, BinaryData::sequence_inactive2x_pngSize);
    const auto slots = getRecallButtonSlots();

    for (int i = 0; i < numRecalls; ++i)
        addImageButton (*slots[(size_t) i], "recall button " + juce::String (i + 1), inactive, fitted, i < recallsPerBank);

    const auto smallButton = getImage (smallButton_2x_png, smallButton_2x_pngSize);

    addImageButton (functionButton, "function button", smallButton, fitted, true);
    addFixedLabel (functionLabel, "function label", bankNames[0], 16.0f, juce::Justification::centredRight);
    addFixedLabel (connectLabel, "connect label", "Searching...", 16.0f, juce::Justification::centred);
    addImageButton (pageButton, "page button", smallButton, fitted, true);
    addFixedLabel (pageLabel, "page label", "Page ?", 12.0f, juce::Justification::centredLeft);
    addImageButton (infoButton, "info button", getImage (BinaryData::info_png, BinaryData::info_pngSize), fitted, true);

    logoImage = getImage (smallLogo_png, smallLogo_pngSize);

    for (auto* label : { gmLabel.get(), functionLabel.get(), connectLabel.get(), pageLabel.get() })
        label->setMinimumHorizontalScale (0.2f);

    for (auto* slot : slots)
        recallButtons.add (slot->get());

    for (int i = 0; i < numRecalls; ++i)
    {
        auto* label = new juce::Label (juce::String(), juce::String());

        if (i < recallsPerBank)
            addAndMakeVisible (label);
        else
            addChildComponent (label);

        applyLabelSettings (*label, 12.0f, juce::Justification::centred);
        label->setMinimumHorizontalScale (0.2f);

        // The name lies over the bottom of its button; presses must reach the button.
        label->setInterceptsMouseClicks (false, false);
        recallLabels.add (label);
    }

    setSize (320, 480);
    startTimer (timerPeriodMs);
}

LivePanelComponent::~LivePanelComponent()
{
    recallButtons.clear();

    overlay = nullptr;
    stopButton = nullptr;
    tapButton = nullptr;
    stepButton = nullptr;
    forwardButton = nullptr;
    reverseButton = nullptr;
    ballyButton = nullptr;
    gmFullOnButton = nullptr;
    gmFadeOnButton = nullptr;
    gmFadeOffButton = nullptr;
    gmFullOffButton = nullptr;
    gmLabel = nullptr;

    for (auto* slot : getRecallButtonSlots())
        *slot = nullptr;

    functionButton = nullptr;
    functionLabel = nullptr;
    connectLabel = nullptr;
    pageButton = nullptr;
    pageLabel = nullptr;
    infoButton = nullptr;
}

std::array<std::unique_ptr<juce::ImageButton>*, LivePanelComponent::numRecalls> LivePanelComponent::getRecallButtonSlots() noexcept
{
    return { &recallButton1,
        &recallButton2,
        &recallButton3,
        &recallButton4,
        &recallButton5,
        &recallButton6,
        &recallButton7,
        &recallButton8,
        &recallButton9,
        &recallButton10,
        &recallButton11,
        &recallButton12,
        &recallButton13,
        &recallButton14,
        &recallButton15,
        &recallButton16,
        &recallButton17,
        &recallButton18,
        &recallButton19,
        &recallButton20,
        &recallButton21,
        &recallButton22,
        &recallButton23,
        &recallButton24,
        &recallButton25,
        &recallButton26,
        &recallButton27,
        &recallButton28,
        &recallButton29,
        &recallButton30,
        &recallButton31,
        &recallButton32,
        &recallButton33,
        &recallButton34,
        &recallButton35,
        &recallButton36,
        &recallButton37,
        &recallButton38,
        &recallButton39,
        &recallButton40,
        &recallButton41,
        &recallButton42,
        &recallButton43,
        &recallButton44,
        &recallButton45,
        &recallButton46,
        &recallButton47,
        &recallButton48 };
}

void LivePanelComponent::addImageButton (std::unique_ptr<juce::ImageButton>& slot,
    const juce::String& name,
    const juce::Image& image,
    bool preserveProportions,
    bool visible)
{
    slot = std::make_unique<juce::ImageButton> (name);

    if (visible)
        addAndMakeVisible (slot.get());
    else
        addChildComponent (slot.get());

    slot->addListener (this);
    setButtonImage (*slot, image, preserveProportions);
}

void LivePanelComponent::addFixedLabel (std::unique_ptr<juce::Label>& slot,
    const juce::String& name,
    const juce::String& text,
    float fontHeight,
    juce::Justification justification)
{
    slot = std::make_unique<juce::Label> (name, text);
    addAndMakeVisible (slot.get());
    applyLabelSettings (*slot, fontHeight, justification);
}

LivePanelComponent::Layout LivePanelComponent::getLayout() const noexcept
{
    if (getWidth() < getHeight())
        return Layout::portrait;

    return getWidth() <= 999 ? Layout::landscape : Layout::wide;
}

//==============================================================================
void LivePanelComponent::paint (juce::Graphics& g)
{
    const auto layout = getLayout();
    const auto& area = recallAreas[(int) layout];

    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (juce::Colour (recallAreaColour));
    g.fillRect (proportionOfWidth (area.x), proportionOfHeight (area.y), proportionOfWidth (area.w), proportionOfHeight (area.h));

    if (layout == Layout::wide)
    {
        g.setColour (juce::Colours::black);
        g.drawImageWithin (logoImage,
            proportionOfWidth (logoArea.x),
            proportionOfHeight (logoArea.y),
            proportionOfWidth (logoArea.w),
            proportionOfHeight (logoArea.h),
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
            false);
    }
}

void LivePanelComponent::resized()
{
    const auto layout = getLayout();

    if (layout == Layout::wide)
    {
        for (int i = recallsPerBank; i < numRecalls; ++i)
        {
            recallButtons.getUnchecked (i)->setVisible (true);
            recallLabels.getUnchecked (i)->setVisible (true);
        }

        functionLabel->setVisible (false);
        functionButton->setVisible (false);

        // Only the first twelve buttons follow the bank, and all 48 are shown now.
        bank = 0;
        functionLabel->setText (bankNames[0], juce::dontSendNotification);

        if (! wideLayout)
            updatePage();

        wideLayout = true;
    }
    else
    {
        for (int i = recallsPerBank; i < numRecalls; ++i)
        {
            recallButtons.getUnchecked (i)->setVisible (false);
            recallLabels.getUnchecked (i)->setVisible (false);
        }

        functionLabel->setVisible (true);
        functionButton->setVisible (true);
        wideLayout = false;
    }

    juce::Component* const children[] = { stopButton.get(), tapButton.get(), stepButton.get(), forwardButton.get(), reverseButton.get(), ballyButton.get(), gmFullOnButton.get(), gmFadeOnButton.get(), gmFadeOffButton.get(), gmFullOffButton.get(), gmLabel.get(), functionButton.get(), functionLabel.get(), connectLabel.get(), pageButton.get(), pageLabel.get(), infoButton.get() };

    static_assert (std::size (children) == std::size (childPlacements), "one placement per child");

    for (size_t i = 0; i < std::size (children); ++i)
    {
        const auto& p = childPlacements[i][(int) layout];
        children[i]->setBounds (proportionOfWidth (p.x), proportionOfHeight (p.y), proportionOfWidth (p.w), proportionOfHeight (p.h));
    }

    const auto& grid = recallGrids[(int) layout];

    for (int i = 0; i < grid.numColumns * grid.numRows; ++i)
        recallButtons.getUnchecked (i)->setBounds (proportionOfWidth (grid.columns[i % grid.numColumns]),
            proportionOfHeight (grid.rows[i / grid.numColumns]),
            proportionOfWidth (grid.width),
            proportionOfHeight (grid.height));

    for (auto* label : { gmLabel.get(), functionLabel.get(), pageLabel.get(), connectLabel.get() })
        label->setFont (juce::Font ((float) label->getHeight() * 0.7f, juce::Font::plain));

    for (int i = 0; i < numRecalls; ++i)
    {
        auto* label = recallLabels.getUnchecked (i);

        if (! label->isVisible())
            break;

        const auto b = recallButtons.getUnchecked (i)->getBounds();
        const auto q = b.getHeight() / 4;
        label->setBounds (b.getX(), b.getBottom() - q, b.getWidth(), q);
        label->setFont (juce::Font ((float) b.getHeight() / 5.0f, juce::Font::plain));
    }

    if (overlay != nullptr)
        overlay->setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
void LivePanelComponent::buttonStateChanged (juce::Button* button)
{
    // Commands go out on press, so a held button acts at once. A click released
    // before the button was painted down makes JUCE flash it down once more after
    // the mouse is up; that is no press, so only a held mouse button counts.
    if (! button->isDown() || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    if (button == stopButton.get())
        net->activeStop();
    else if (button == tapButton.get())
        net->activeTap();
    else if (button == stepButton.get())
        net->activeStep();
    else if (button == forwardButton.get())
        net->activeForward();
    else if (button == reverseButton.get())
        net->activeReverse();
    else if (button == ballyButton.get())
        net->activeBally();
    else if (button == gmFullOnButton.get())
        net->setGM (8192);
    else if (button == gmFadeOnButton.get())
        net->fadeGM (3);
    else if (button == gmFadeOffButton.get())
        net->fadeGM (-3);
    else if (button == gmFullOffButton.get())
        net->setGM (0);
    else if (const auto index = recallButtons.indexOf (dynamic_cast<juce::ImageButton*> (button)); index >= 0)
        net->doRecall (index < recallsPerBank ? bank * recallsPerBank + index : index);
}

void LivePanelComponent::buttonClicked (juce::Button* button)
{
    if (button == functionButton.get())
    {
        bank = bank >= 3 ? 0 : bank + 1;
        functionLabel->setText (bankNames[bank], juce::dontSendNotification);
        updatePage();
    }
    else if (button == pageButton.get())
    {
        if (overlay == nullptr)
            openOverlay (new PagePickerComponent (currentPage));
    }
    else if (button == infoButton.get())
    {
        if (overlay == nullptr)
            openOverlay (new AboutComponent());
    }
}

//==============================================================================
void LivePanelComponent::openOverlay (juce::Component* newOverlay)
{
    overlay.reset (newOverlay);
    addAndMakeVisible (overlay.get(), -1);
    resized();
}

void LivePanelComponent::closeOverlay()
{
    removeChildComponent (overlay.get());
    overlay = nullptr;
}

void LivePanelComponent::handleCommandMessage (int commandId)
{
    if (overlay == nullptr)
        return;

    if (commandId == PagePickerComponent::pageChosenCommandId)
    {
        // Only the picker chooses pages; anything else in the slot stays open.
        auto* picker = dynamic_cast<PagePickerComponent*> (overlay.get());

        if (picker == nullptr)
            return;

        net->setPage (picker->getPage());
        closeOverlay();
        updatePage();
        return;
    }

    closeOverlay();
}

//==============================================================================
void LivePanelComponent::timerCallback()
{
    const auto nowConnected = net->isConnected();

    if (nowConnected != connected)
    {
        connectLabel->setText (nowConnected ? "Connected" : "Searching...", juce::dontSendNotification);
        connected = nowConnected;
        updatePage();
    }

    if (++tickCount < ticksPerPagePoll)
        return;

    tickCount = 0;

    int page = 0;

    if (net->getPage (&page) && page != currentPage)
        updatePage();
}

void LivePanelComponent::updatePage()
{
    int page = 0;
    currentPage = net->getPage (&page) ? page : -1;

    pageLabel->setText ("Page: " + (currentPage < 0 ? juce::String ("?") : juce::String (currentPage + 1)),
        juce::dontSendNotification);

    for (int i = 0; i < numRecalls; ++i)
    {
        auto* button = recallButtons.getUnchecked (i);

        if (! button->isVisible())
            break;

        LpNet::RecallInfo info;

        if (! net->getRecall (bank * recallsPerBank + i, info))
            info.active = false;

        // An active recall fills its button; an inactive one keeps the art's proportions.
        if (info.active)
            setButtonImage (*button, getImage (BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize), false);
        else
            setButtonImage (*button, getImage (BinaryData::sequence_inactive2x_png, BinaryData::sequence_inactive2x_pngSize), true);

        recallLabels.getUnchecked (i)->setText (info.name, juce::dontSendNotification);
    }
}
