#include "LivePanelComponent.h"

#include "AboutComponent.h"
#include "LivePanelLayout.h"
#include "PagePickerComponent.h"
#include "PanelKeys.h"
#include "TileArt.h"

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

    const auto inactive = TileArt::forTile (false, 0, 0); // unsized: each tile gets its own at its size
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

    // The page label keeps its first text until a page has been asked for.
    PanelState::Changes everything;
    everything.connection = true;
    everything.bank = true;
    everything.tiles.set();
    show (everything);

    setSize (320, 480);
    net->setListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    lastTickAt = juce::Time::getMillisecondCounter();
    startTicking (timerPeriodMs * PanelState::ticksPerRound, PanelState::ticksPerRound);
}

LivePanelComponent::~LivePanelComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    net->setListener (nullptr);

    if (auto* target = keyTarget.getComponent())
        target->removeKeyListener (this);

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

    // Only the first twelve buttons follow the bank, and all 48 are shown in the wide layout.
    show (state.setVisibleTiles (wideLayout ? numRecalls : recallsPerBank));
    sendDueRound (0);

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
    {
        recallButtons.getUnchecked (i)->setBounds (toPixels (*this, LivePanelLayout::recallButton (layout, i)));
        showTileArt (i);
    }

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
    // A held mouse button acts on the way down, so a held tile fires at once and
    // again when dragged off and back on. Every other press (Return, a panel key,
    // an accessibility client) and JUCE's re-flash of a click released before it
    // was painted reach buttonClicked, which decides there.
    if (overlay != nullptr || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    if (! button->isDown())
    {
        // Dragged off: a release away from the button brings no click.
        mousePressedButtons.removeFirstMatchingValue (button);
        return;
    }

    if (sendCommandOf (button))
        mousePressedButtons.addIfNotAlreadyThere (button);
}

void LivePanelComponent::buttonClicked (juce::Button* button)
{
    // Under an overlay no button acts, however it was pressed (a key on the
    // button that had the focus, an accessibility client).
    if (overlay != nullptr)
    {
        mousePressedButtons.clearQuick();
        return;
    }

    if (mousePressedButtons.contains (button))
    {
        // The click that ends a mouse press: its command went out on the way down.
        mousePressedButtons.removeFirstMatchingValue (button);
        return;
    }

    if (sendCommandOf (button))
        return;

    if (button == functionButton.get())
    {
        show (state.nextBank());
        sendDueRound (0);
    }
    else if (button == pageButton.get())
    {
        auto picker = std::make_unique<PagePickerComponent> (state.getPage());
        picker->onPageChosen = [this] (int page)
        { choosePage (page); };
        openOverlay (std::move (picker));
    }
    else if (button == infoButton.get())
    {
        openOverlay (std::make_unique<AboutComponent>());
    }
}

bool LivePanelComponent::sendCommandOf (juce::Button* button)
{
    const auto recallTile = recallButtons.indexOf (dynamic_cast<juce::ImageButton*> (button));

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
    else if (recallTile >= 0)
        net->doRecall (state.recallForTile (recallTile));
    else
        return false;

    // One press can put other recalls out: the next tick reads them all.
    state.commandSent();
    tickSoonAfterPress();
    return true;
}

//==============================================================================
juce::Button* LivePanelComponent::getButtonFor (PanelKeys::Action action) const noexcept
{
    using Action = PanelKeys::Action;

    switch (action)
    {
        case Action::nextBank:
            return functionButton.get();
        case Action::stop:
            return stopButton.get();
        case Action::reverse:
            return reverseButton.get();
        case Action::forward:
            return forwardButton.get();
        case Action::bally:
            return ballyButton.get();
        case Action::tap:
            return tapButton.get();
        case Action::step:
            return stepButton.get();
        case Action::gmFullOn:
            return gmFullOnButton.get();
        case Action::gmFadeOn:
            return gmFadeOnButton.get();
        case Action::gmFadeOff:
            return gmFadeOffButton.get();
        case Action::gmFullOff:
            return gmFullOffButton.get();
        case Action::pagePicker:
            return pageButton.get();
        case Action::about:
            return infoButton.get();
        case Action::recallTile:
        case Action::closeOverlay:
            break;
    }

    return nullptr;
}

bool LivePanelComponent::keyPressed (const juce::KeyPress& key)
{
    const auto* binding = PanelKeys::find (key);

    if (binding == nullptr)
        return false;

    if (overlay != nullptr)
    {
        if (binding->action != PanelKeys::Action::closeOverlay)
            return false;

        closeOverlay();
        return true;
    }

    auto* button = binding->action == PanelKeys::Action::recallTile ? recallButtons[binding->tile]
                                                                    : getButtonFor (binding->action);

    // A hidden button has no key either (the bank button in the wide layout).
    if (button == nullptr || ! button->isVisible())
        return false;

    // Held down, a key repeats; like a held mouse button it acts once.
    if (heldKeyCodes.addIfNotAlreadyThere (key.getKeyCode()))
        button->triggerClick(); // flashes the button, then clicks it: the command goes out once

    return true;
}

bool LivePanelComponent::keyStateChanged (bool isKeyDown)
{
    // Only a real release arrives here (JUCE drops the ones of a key repeat);
    // the keys still down stay held. Which keys are down only a window on
    // the screen can tell; off it, every key counts as released.
    if (! isKeyDown)
    {
        if (getPeer() == nullptr)
            heldKeyCodes.clearQuick();
        else
            heldKeyCodes.removeIf ([] (int keyCode)
                { return ! juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    }

    return false;
}

void LivePanelComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent == nullptr || focusedComponent->getTopLevelComponent() != getTopLevelComponent())
        heldKeyCodes.clearQuick();
}

bool LivePanelComponent::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    return originatingComponent != this && keyPressed (key);
}

bool LivePanelComponent::keyStateChanged (bool isKeyDown, juce::Component* originatingComponent)
{
    return originatingComponent != this && keyStateChanged (isKeyDown);
}

void LivePanelComponent::parentHierarchyChanged()
{
    // The window, not the panel, usually has the focus; listen to keys where they arrive.
    auto* topLevel = getTopLevelComponent();

    if (topLevel == this)
        topLevel = nullptr;

    if (keyTarget.getComponent() == topLevel)
        return;

    if (auto* old = keyTarget.getComponent())
        old->removeKeyListener (this);

    keyTarget = topLevel;

    if (topLevel != nullptr)
        topLevel->addKeyListener (this);
}

//==============================================================================
void LivePanelComponent::updateTitles()
{
    using Action = PanelKeys::Action;

    const std::pair<juce::Button*, juce::String> fixed[] = {
        { stopButton.get(), "Stop" },
        { reverseButton.get(), "Reverse" },
        { forwardButton.get(), "Forward" },
        { ballyButton.get(), "Bounce" },
        { tapButton.get(), "Tap" },
        { stepButton.get(), "Step" },
        { gmFullOnButton.get(), "Grand master full on" },
        { gmFadeOnButton.get(), "Grand master fade on" },
        { gmFadeOffButton.get(), "Grand master fade off" },
        { gmFullOffButton.get(), "Grand master full off" },
        { infoButton.get(), "About" },
    };

    for (const auto& [button, title] : fixed)
    {
        button->setTitle (title);

        for (const auto& binding : PanelKeys::getBindings())
            if (getButtonFor (binding.action) == button)
                button->setTooltip (PanelKeys::withKeyName (title, binding.action));
    }

    const auto bank = state.getBank();
    const auto firstRecall = state.recallForTile (0) + 1;
    const auto bankTitle = "Bank " + juce::String (bankNames[bank]) + ", recalls " + juce::String (firstRecall) + " to "
                           + juce::String (firstRecall + recallsPerBank - 1) + "; next bank";
    functionButton->setTitle (bankTitle);
    functionButton->setTooltip (PanelKeys::withKeyName (bankTitle, Action::nextBank));

    const auto page = state.getPage();
    const auto pageTitle = "Page " + (page < 0 ? juce::String ("unknown") : juce::String (page + 1)) + " of "
                           + juce::String (PagePickerComponent::numPages);
    pageButton->setTitle (pageTitle);
    pageButton->setTooltip (PanelKeys::withKeyName (pageTitle + "; choose a page", Action::pagePicker));
}

// An active recall fills its tile; an inactive one keeps the art's proportions.
void LivePanelComponent::showTileArt (int tile)
{
    const bool active = state.getTile (tile).active;
    auto* button = recallButtons.getUnchecked (tile);
    setButtonImage (*button, TileArt::forTile (active, button->getWidth(), button->getHeight()), ! active);
}

void LivePanelComponent::showRecall (int tile)
{
    const auto& info = state.getTile (tile);
    auto* button = recallButtons.getUnchecked (tile);

    // An active recall fills its button; an inactive one keeps the art's proportions.
    showTileArt (tile);

    recallLabels.getUnchecked (tile)->setText (info.name, juce::dontSendNotification);

    auto title = "Recall " + juce::String (state.recallForTile (tile) + 1);

    if (info.name.isNotEmpty())
        title << ", " << info.name;

    if (info.active)
        title << ", active";

    button->setTitle (title);
    button->setTooltip (PanelKeys::withKeyName (title, PanelKeys::Action::recallTile, tile < recallsPerBank ? tile : -1));
}

//==============================================================================
void LivePanelComponent::openOverlay (std::unique_ptr<juce::Component> newOverlay)
{
    if (overlay != nullptr)
        return;

    // The overlay takes the keyboard, so Return or Space on the button that
    // had the focus cannot press it; the focus goes back when it closes.
    focusBeforeOverlay = juce::Component::getCurrentlyFocusedComponent();
    overlay = std::move (newOverlay);
    overlay->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    addAndMakeVisible (overlay.get(), -1);
    resized();
    overlay->grabKeyboardFocus();
}

void LivePanelComponent::closeOverlay()
{
    if (overlay == nullptr)
        return;

    removeChildComponent (overlay.get());
    overlay = nullptr;

    if (focusBeforeOverlay != nullptr && focusBeforeOverlay->isShowing())
        focusBeforeOverlay->grabKeyboardFocus();

    focusBeforeOverlay = nullptr;
}

void LivePanelComponent::choosePage (int page)
{
    closeOverlay();

    if (page < 0 || page >= PagePickerComponent::numPages)
        return;

    net->setPage (page);
    state.pageSent();
    sendDueRound (0);
}

// The About view's "Done" (AboutComponent::closeCommandId); any command closes the overlay.
void LivePanelComponent::handleCommandMessage (int)
{
    closeOverlay();
}

//==============================================================================
void LivePanelComponent::timerCallback()
{
    // Cheap, and starts a search thread again if it could not be started.
    if (! state.isConnected())
    {
        net->isConnected();
        showSearchTarget(); // a named console's addresses are tried in turn
    }

    // A call made other than by the timer counts as one tick.
    const int ticks = isTimerRunning() ? ticksAtNextCallback : 1;
    lastTickAt = juce::Time::getMillisecondCounter();
    sendDueRound (ticks);

    if (! isTimerRunning())
        return;

    // Ticks at which nothing can be due are not woken for: while no press
    // waits, the timer runs at the pace of rounds.
    if (state.isPressWaitingForRound())
    {
        if (getTimerInterval() != timerPeriodMs)
            startTicking (timerPeriodMs, 1);
    }
    else if (getTimerInterval() != timerPeriodMs * PanelState::ticksPerRound)
    {
        startTicking (timerPeriodMs * PanelState::ticksPerRound, PanelState::ticksPerRound);
    }
}

void LivePanelComponent::showSearchTarget()
{
    const auto target = net->getSearchTarget();
    connectLabel->setTooltip (target.isEmpty() ? juce::String ("Searching for the console")
                                               : "Trying to reach the console at " + target);
}

void LivePanelComponent::startTicking (int firstInMs, int ticksAtFirst)
{
    ticksAtNextCallback = ticksAtFirst;
    startTimer (firstInMs);
}

// Brings the next tick back to the tick grid, which the idle pace skips every other point of.
void LivePanelComponent::tickSoonAfterPress()
{
    if (! isTimerRunning() || getTimerInterval() == timerPeriodMs)
        return;

    const auto sinceTick = (int) (juce::Time::getMillisecondCounter() - lastTickAt);
    const auto skipped = juce::jmin (sinceTick / timerPeriodMs, PanelState::ticksPerRound - 1);
    startTicking (juce::jmax (1, timerPeriodMs - sinceTick % timerPeriodMs), skipped + 1);
}

void LivePanelComponent::updatePage()
{
    state.refreshSoon();
    sendDueRound (0);
}

void LivePanelComponent::sendDueRound (int ticksPassed)
{
    if (const auto round = state.takeDueRound (ticksPassed))
        net->sendQueries (round->queries, round->tag);
}

void LivePanelComponent::linkConnectionChanged (bool isConnected, const juce::String& console)
{
    show (state.connectionChanged (isConnected, console));
    sendDueRound (0);
}

void LivePanelComponent::linkReplied (const LpNet::Reply& reply)
{
    show (state.replied (reply));

    // The last reply of a round may let the next one go, when one is wanted at once.
    sendDueRound (0);
}

void LivePanelComponent::show (const PanelState::Changes& changes)
{
    if (changes.connection)
    {
        const auto& console = state.getConsole();
        connectLabel->setText (state.isConnected() ? "Connected" : "Searching...", juce::dontSendNotification);

        if (console.isNotEmpty())
            connectLabel->setTooltip ("Connected to the console at " + console);
        else
            showSearchTarget();
    }

    if (changes.page)
    {
        const auto page = state.getPage();
        pageLabel->setText ("Page: " + (page < 0 ? juce::String ("?") : juce::String (page + 1)), juce::dontSendNotification);
    }

    if (changes.bank)
        functionLabel->setText (bankNames[state.getBank()], juce::dontSendNotification);

    for (int tile = 0; tile < numRecalls; ++tile)
        if (changes.tiles[(size_t) tile] || changes.bank)
            showRecall (tile);

    if (changes.page || changes.bank)
        updateTitles();
}
