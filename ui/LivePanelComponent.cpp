#include "LivePanelComponent.h"

#include "AboutComponent.h"
#include "LivePanelLayout.h"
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
juce::Rectangle<int> toPixels (const juce::Component& panel, const LivePanelLayout::Rect& r)
{
    return { panel.proportionOfWidth (r.x), panel.proportionOfHeight (r.y), panel.proportionOfWidth (r.w), panel.proportionOfHeight (r.h) };
}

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

LivePanelLayout::Layout LivePanelComponent::getLayout() const noexcept
{
    return LivePanelLayout::layoutFor (getWidth(), getHeight());
}

//==============================================================================
void LivePanelComponent::paint (juce::Graphics& g)
{
    const auto layout = getLayout();

    g.fillAll (juce::Colour (LivePanelLayout::backgroundColour));

    g.setColour (juce::Colour (LivePanelLayout::recallAreaColour));
    g.fillRect (toPixels (*this, LivePanelLayout::recallArea[layout]));

    if (layout == LivePanelLayout::wide)
    {
        g.setColour (juce::Colours::black);
        const auto logo = toPixels (*this, LivePanelLayout::logoArea);
        g.drawImageWithin (logoImage,
            logo.getX(),
            logo.getY(),
            logo.getWidth(),
            logo.getHeight(),
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
            false);
    }
}

void LivePanelComponent::resized()
{
    const auto layout = getLayout();

    if (layout == LivePanelLayout::wide)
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

    struct Placed
    {
        juce::Component* child;
        const LivePanelLayout::Placement& placement;
    };

    const Placed placements[] = {
        { stopButton.get(), LivePanelLayout::stopButton },
        { tapButton.get(), LivePanelLayout::tapButton },
        { stepButton.get(), LivePanelLayout::stepButton },
        { forwardButton.get(), LivePanelLayout::forwardButton },
        { reverseButton.get(), LivePanelLayout::reverseButton },
        { ballyButton.get(), LivePanelLayout::ballyButton },
        { gmFullOnButton.get(), LivePanelLayout::gmFullOnButton },
        { gmFadeOnButton.get(), LivePanelLayout::gmFadeOnButton },
        { gmFadeOffButton.get(), LivePanelLayout::gmFadeOffButton },
        { gmFullOffButton.get(), LivePanelLayout::gmFullOffButton },
        { gmLabel.get(), LivePanelLayout::gmLabel },
        { functionButton.get(), LivePanelLayout::functionButton },
        { functionLabel.get(), LivePanelLayout::functionLabel },
        { connectLabel.get(), LivePanelLayout::connectLabel },
        { pageButton.get(), LivePanelLayout::pageButton },
        { pageLabel.get(), LivePanelLayout::pageLabel },
        { infoButton.get(), LivePanelLayout::infoButton },
    };

    for (const auto& [child, placement] : placements)
        child->setBounds (toPixels (*this, placement[layout]));

    for (int i = 0; i < LivePanelLayout::recallGrids[layout].size(); ++i)
        recallButtons.getUnchecked (i)->setBounds (toPixels (*this, LivePanelLayout::recallButton (layout, i)));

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
