#include "LivePanelComponent.h"

#include "AboutComponent.h"
#include "ConsoleListComponent.h"
#include "LivePanelLayout.h"
#include "PagePickerComponent.h"
#include "PanelButton.h"
#include "PanelFocusOrder.h"
#include "PanelKeys.h"
#include "RemoteOverlayComponent.h"
#include "ShownName.h"
#include "TileArt.h"

#include <BinaryData.h>
#include <PanelArt.h>

// The button table keeps the addresses of these pointers and sizes, except the logo's, and
// addButton reads through them when a panel is built.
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
// The Rect holds fractions of the panel's size. Position and size are rounded separately, so
// adjoining cells can be a pixel apart: at width 320 a cell at 0.17 with width 0.17 covers 54 to
// 108, while one at 0.34 starts at 109.
juce::Rectangle<int> toPixels (const juce::Component& panel, const LivePanelLayout::Rect& r)
{
    return { panel.proportionOfWidth (r.x), panel.proportionOfHeight (r.y), panel.proportionOfWidth (r.w), panel.proportionOfHeight (r.h) };
}

// Indexed by PanelState's bank, which must therefore stay within 0 to 3.
const char* const bankNames[] = { "Func", "Shift", "Ctlr", "Alt" };

juce::Image getImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The same image serves the normal, hover and pressed states, because empty images fall back to
// the normal one; a pressed button is told apart by the dark tint. The first argument keeps the
// button at the size the layout gave it, and the alpha threshold of 0 lets transparent parts of
// the art take clicks too.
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
    label.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

//==============================================================================
/** One button of the panel: everything about it but the state it shows. */
struct LivePanelComponent::ButtonRow
{
    using Slot = std::unique_ptr<juce::ImageButton> LivePanelComponent::*;

    Slot slot;
    const char* name; // the component name, by which tools and tests find it
    PanelKeys::Action action; // its key, and what it does
    int tile; // 0 to 47 for a recall tile, else -1
    const char* title; // the accessible title; nullptr: made from the state
    const char* tooltipNote; // added to the title in the tooltip, before the key
    const LivePanelLayout::Placement* placement; // nullptr: the recall grid's cell of tile
    const char* const* art; // nullptr: the tile art
    const int* artSize;
    bool fitted; // keeps the art's proportions (an inactive tile always does)
    bool visible; // at first
    // What a press does; a button with a console command fires as the mouse
    // goes down, the others on the click.
    void (*command) (ConsoleMirror&, int recall);
    void (*view) (LivePanelComponent&, const ButtonRow&);
};

const std::vector<LivePanelComponent::ButtonRow>& LivePanelComponent::getButtonRows()
{
    using Action = PanelKeys::Action;
    namespace Places = LivePanelLayout;

    static const auto rows = []
    {
        const auto fitted = true;
        const auto stretched = false;

        std::vector<ButtonRow> table = {
            { &LivePanelComponent::stopButton, "stop button", Action::stop, -1, "Stop", "", &Places::stopButton, &stop_2x_png, &stop_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.stop(); },
                nullptr },
            { &LivePanelComponent::tapButton, "tap button", Action::tap, -1, "Tap", "", &Places::tapButton, &tap_2x_png, &tap_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.tap(); },
                nullptr },
            { &LivePanelComponent::stepButton, "step button", Action::step, -1, "Step", "", &Places::stepButton, &step_2x_png, &step_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.step(); },
                nullptr },
            { &LivePanelComponent::forwardButton, "forward button", Action::forward, -1, "Forward", "", &Places::forwardButton, &forward_2x_png, &forward_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.forward(); },
                nullptr },
            { &LivePanelComponent::reverseButton, "reverse button", Action::reverse, -1, "Reverse", "", &Places::reverseButton, &reverse_2x_png, &reverse_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.reverse(); },
                nullptr },
            { &LivePanelComponent::ballyButton, "bally button", Action::bally, -1, "Bounce", "", &Places::ballyButton, &bally_2x_png, &bally_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.bounce(); },
                nullptr },
            { &LivePanelComponent::gmFullOnButton, "gm full on", Action::gmFullOn, -1, "Grand master full on", "", &Places::gmFullOnButton, &gmfullOn_2x_png, &gmfullOn_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.gmFullOn(); },
                nullptr },
            { &LivePanelComponent::gmFadeOnButton, "gm fade on", Action::gmFadeOn, -1, "Grand master fade on", "", &Places::gmFadeOnButton, &gmfadeOn_2x_png, &gmfadeOn_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.gmFadeOn(); },
                nullptr },
            { &LivePanelComponent::gmFadeOffButton, "gm fade off", Action::gmFadeOff, -1, "Grand master fade off", "", &Places::gmFadeOffButton, &gmfadeOff_2x_png, &gmfadeOff_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.gmFadeOff(); },
                nullptr },
            { &LivePanelComponent::gmFullOffButton, "gm full off", Action::gmFullOff, -1, "Grand master full off", "", &Places::gmFullOffButton, &gmfullOff_2x_png, &gmfullOff_2x_pngSize, stretched, true, [] (ConsoleMirror& m, int)
                { m.gmFullOff(); },
                nullptr },
        };

        const ButtonRow::Slot recallSlots[numRecalls] = {
            &LivePanelComponent::recallButton1,
            &LivePanelComponent::recallButton2,
            &LivePanelComponent::recallButton3,
            &LivePanelComponent::recallButton4,
            &LivePanelComponent::recallButton5,
            &LivePanelComponent::recallButton6,
            &LivePanelComponent::recallButton7,
            &LivePanelComponent::recallButton8,
            &LivePanelComponent::recallButton9,
            &LivePanelComponent::recallButton10,
            &LivePanelComponent::recallButton11,
            &LivePanelComponent::recallButton12,
            &LivePanelComponent::recallButton13,
            &LivePanelComponent::recallButton14,
            &LivePanelComponent::recallButton15,
            &LivePanelComponent::recallButton16,
            &LivePanelComponent::recallButton17,
            &LivePanelComponent::recallButton18,
            &LivePanelComponent::recallButton19,
            &LivePanelComponent::recallButton20,
            &LivePanelComponent::recallButton21,
            &LivePanelComponent::recallButton22,
            &LivePanelComponent::recallButton23,
            &LivePanelComponent::recallButton24,
            &LivePanelComponent::recallButton25,
            &LivePanelComponent::recallButton26,
            &LivePanelComponent::recallButton27,
            &LivePanelComponent::recallButton28,
            &LivePanelComponent::recallButton29,
            &LivePanelComponent::recallButton30,
            &LivePanelComponent::recallButton31,
            &LivePanelComponent::recallButton32,
            &LivePanelComponent::recallButton33,
            &LivePanelComponent::recallButton34,
            &LivePanelComponent::recallButton35,
            &LivePanelComponent::recallButton36,
            &LivePanelComponent::recallButton37,
            &LivePanelComponent::recallButton38,
            &LivePanelComponent::recallButton39,
            &LivePanelComponent::recallButton40,
            &LivePanelComponent::recallButton41,
            &LivePanelComponent::recallButton42,
            &LivePanelComponent::recallButton43,
            &LivePanelComponent::recallButton44,
            &LivePanelComponent::recallButton45,
            &LivePanelComponent::recallButton46,
            &LivePanelComponent::recallButton47,
            &LivePanelComponent::recallButton48,
        };

        for (int tile = 0; tile < numRecalls; ++tile)
        {
            table.push_back ({ recallSlots[tile], nullptr, Action::recallTile, tile, nullptr, "", nullptr, nullptr, nullptr, fitted, tile < recallsPerBank, [] (ConsoleMirror& m, int recall)
                { m.fireRecall (recall); },
                nullptr });
        }

        table.push_back ({ &LivePanelComponent::functionButton, "function button", Action::nextBank, -1, nullptr, "", &Places::functionButton, &smallButton_2x_png, &smallButton_2x_pngSize, fitted, true, nullptr, [] (LivePanelComponent& panel, const ButtonRow&)
            {
                panel.bank = panel.bank + 1 < numBanks ? panel.bank + 1 : 0;
                panel.showBank();
            } });
        table.push_back ({ &LivePanelComponent::pageButton, "page button", Action::pagePicker, -1, nullptr, "; choose a page", &Places::pageButton, &smallButton_2x_png, &smallButton_2x_pngSize, fitted, true, nullptr, [] (LivePanelComponent& panel, const ButtonRow&)
            {
                auto picker = std::make_unique<PagePickerComponent> (panel.currentPage);
                picker->onPageChosen = [&panel, view = picker.get()] (int page)
                { panel.choosePage (*view, page); };
                panel.openOverlay (std::move (picker));
            } });
        table.push_back ({ &LivePanelComponent::infoButton, "info button", Action::about, -1, "About", "", &Places::infoButton, &BinaryData::info_png, &BinaryData::info_pngSize, fitted, true, nullptr, [] (LivePanelComponent& panel, const ButtonRow&)
            {
                auto about = std::make_unique<AboutComponent>();
                about->onDone = [&panel, view = about.get()]
                { panel.closeOverlay (view); };

                if (panel.remote != nullptr)
                    about->showPhonesAndTablets ([&panel, view = about.get()]
                        {
                            if (view != panel.overlay.get())
                                return;

                            // Closing the view deletes this function with it: the panel is held here.
                            auto& owner = panel;
                            owner.closeOverlay (view);
                            owner.openRemoteOverlay(); });
                panel.openOverlay (std::move (about));
            } });
        return table;
    }();

    return rows;
}

namespace
{
std::bitset<ConsoleMirror::numRecalls> firstBank()
{
    std::bitset<ConsoleMirror::numRecalls> recalls;

    for (int recall = 0; recall < LivePanelComponent::recallsPerBank; ++recall)
        recalls.set ((size_t) recall);

    return recalls;
}
} // namespace

LivePanelComponent::LivePanelComponent (ConsoleMirror& mirrorToShow)
    : mirror (mirrorToShow),
      watch (mirrorToShow, firstBank())
{
    // A click anywhere on the panel leaves the focus alone; Tab walks the
    // panel's buttons and stays among them.
    setMouseClickGrabsKeyboardFocus (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    for (const auto& row : getButtonRows())
        addButton (row);

    for (int tile = 0; tile < numRecalls; ++tile)
        recallButtons.add (&buttonOf (*rowFor (PanelKeys::Action::recallTile, tile)));

    addFixedLabel (gmLabel, "gm label", "GM", 16.0f, juce::Justification::centred);
    addFixedLabel (functionLabel, "function label", bankNames[0], 16.0f, juce::Justification::centredRight);
    addFixedLabel (connectLabel, "connect label", "Searching...", 16.0f, juce::Justification::centred);
    addFixedLabel (pageLabel, "page label", "Page ?", 12.0f, juce::Justification::centredLeft);

    logoImage = getImage (smallLogo_png, smallLogo_pngSize);

    for (auto* label : { gmLabel.get(), functionLabel.get(), connectLabel.get(), pageLabel.get() })
        label->setMinimumHorizontalScale (0.2f);

    connectLabel->addMouseListener (this, false);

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

    for (const auto& row : getButtonRows())
        showTitle (row);

    // The page label keeps its first text until the mirror tells of a page.
    for (int tile = 0; tile < numRecalls; ++tile)
        showRecall (tile);

    showMirror (false);
    setSize (320, 480);
    mirror.addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    startTimer (timerPeriodMs);
}

LivePanelComponent::~LivePanelComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    mirror.removeListener (this);
    recallButtons.clear();
    overlay = nullptr;

    for (const auto& row : getButtonRows())
        this->*row.slot = nullptr;

    gmLabel = nullptr;
    functionLabel = nullptr;
    connectLabel = nullptr;
    pageLabel = nullptr;
}

void LivePanelComponent::addButton (const ButtonRow& row)
{
    const auto name = row.name != nullptr ? juce::String (row.name) : "recall button " + juce::String (row.tile + 1);
    auto button = std::make_unique<PanelButton> (name, row.command != nullptr);
    // The grand master acts from the keyboard by its Ctrl keys alone: no
    // focus, so no stray Return can reach it.
    button->setWantsKeyboardFocus (! PanelKeys::isGrandMaster (row.action));
    button->onPress = [this, &row]
    { perform (row); };

    const auto art = row.art != nullptr ? getImage (*row.art, *row.artSize)
                                        : TileArt::forTile (false, 0, 0); // unsized: each tile gets its own at its size
    setButtonImage (*button, art, row.fitted);

    if (row.visible)
        addAndMakeVisible (button.get());
    else
        addChildComponent (button.get());

    this->*row.slot = std::move (button);
}

// Valid once addButton has run for the row; before that the slot is empty.
juce::ImageButton& LivePanelComponent::buttonOf (const ButtonRow& row) const noexcept
{
    return *(this->*row.slot);
}

// tile is -1 for a button outside the recall grid. An action without a button, such as opening the
// console list, gives nullptr. Callers that dereference the result directly ask for rows the table
// is known to hold.
const LivePanelComponent::ButtonRow* LivePanelComponent::rowFor (PanelKeys::Action action, int tile) const noexcept
{
    for (const auto& row : getButtonRows())
        if (row.action == action && row.tile == tile)
            return &row;

    return nullptr;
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
        // Images are drawn with the opacity of the current colour, so an opaque one is set first.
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
    wideLayout = layout == LivePanelLayout::wide;

    for (int i = recallsPerBank; i < numRecalls; ++i)
    {
        recallButtons.getUnchecked (i)->setVisible (wideLayout);
        recallLabels.getUnchecked (i)->setVisible (wideLayout);
    }

    functionLabel->setVisible (! wideLayout);
    functionButton->setVisible (! wideLayout);

    // Only the first twelve buttons follow the bank, and all 48 are shown in the wide layout.
    if (wideLayout && bank != 0)
        bank = 0;

    showBank();

    const auto& grid = LivePanelLayout::recallGrids[layout];

    for (const auto& row : getButtonRows())
    {
        if (row.placement != nullptr)
            buttonOf (row).setBounds (toPixels (*this, (*row.placement)[layout]));
        else if (row.tile < grid.size())
            buttonOf (row).setBounds (toPixels (*this, LivePanelLayout::recallButton (layout, row.tile)));
    }

    for (int i = 0; i < grid.size(); ++i)
        showTileArt (i);

    struct Placed
    {
        juce::Label* label;
        const LivePanelLayout::Placement& placement;
    };

    const Placed labels[] = {
        { gmLabel.get(), LivePanelLayout::gmLabel },
        { functionLabel.get(), LivePanelLayout::functionLabel },
        { connectLabel.get(), LivePanelLayout::connectLabel },
        { pageLabel.get(), LivePanelLayout::pageLabel },
    };

    for (const auto& [label, placement] : labels)
    {
        label->setBounds (toPixels (*this, placement[layout]));
        label->setFont (juce::Font ((float) label->getHeight() * 0.7f, juce::Font::plain));
    }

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

    PanelFocusOrder::number (*this);
}

//==============================================================================
void LivePanelComponent::perform (const ButtonRow& row)
{
    // Under an overlay no button acts, however it was pressed (a key on the
    // button that had the focus, an accessibility client).
    if (overlay != nullptr)
        return;

    if (row.view != nullptr)
    {
        row.view (*this, row);
        return;
    }

    // The mirror reads the recalls again at once: one press can put others out.
    row.command (mirror, row.tile >= 0 ? recallForTile (row.tile) : -1);
}

//==============================================================================
bool LivePanelComponent::keyPressed (const juce::KeyPress& key)
{
    // Tab with no button focused starts the walk (JUCE moves a focus that is there).
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return overlay == nullptr && PanelFocusOrder::enter (*this, ! key.getModifiers().isShiftDown());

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

    if (binding->action == PanelKeys::Action::consoleList)
    {
        if (heldKeyCodes.addIfNotAlreadyThere (key.getKeyCode()))
            openConsoleList();

        return true;
    }

    if (binding->action == PanelKeys::Action::remote)
    {
        if (remote == nullptr)
            return false;

        if (heldKeyCodes.addIfNotAlreadyThere (key.getKeyCode()))
            openRemoteOverlay();

        return true;
    }

    const auto* row = rowFor (binding->action, binding->tile);

    // A hidden button has no key either (the bank button in the wide layout).
    if (row == nullptr || ! buttonOf (*row).isVisible())
        return false;

    // Held down, a key repeats; like a held mouse button it acts once.
    if (heldKeyCodes.addIfNotAlreadyThere (key.getKeyCode()))
        buttonOf (*row).triggerClick(); // flashes the button, then clicks it: the press goes out once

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

    // Nothing is consumed: other components may want to see the change as well.
    return false;
}

// Once the focus is outside this window, the release of a held key may not be reported here.
// Without the clearing, that key would stay in heldKeyCodes and its next press would be taken for
// a repeat. Focus moving between components of the same window leaves the held keys alone.
void LivePanelComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent == nullptr || focusedComponent->getTopLevelComponent() != getTopLevelComponent())
        heldKeyCodes.clearQuick();
}

//==============================================================================
juce::String LivePanelComponent::titleOf (const ButtonRow& row) const
{
    if (row.title != nullptr)
        return row.title;

    switch (row.action)
    {
        case PanelKeys::Action::recallTile:
        {
            const auto& info = shownTiles[(size_t) row.tile];
            auto title = "Recall " + juce::String (recallForTile (row.tile) + 1);

            if (info.name.isNotEmpty())
                title << ", " << ShownName::of (info.name);

            if (info.active)
                title << ", active";

            return title;
        }

        case PanelKeys::Action::nextBank:
        {
            const auto firstRecall = recallForTile (0) + 1;
            return "Bank " + juce::String (bankNames[bank]) + ", recalls " + juce::String (firstRecall) + " to "
                   + juce::String (firstRecall + recallsPerBank - 1) + "; next bank";
        }

        case PanelKeys::Action::pagePicker:
        {
            const auto page = currentPage;
            return "Page " + (page < 0 ? juce::String ("unknown") : juce::String (page + 1)) + " of "
                   + juce::String (PagePickerComponent::numPages);
        }

        default:
            break; // every other button has a fixed title
    }

    return {};
}

// Accessibility clients get the bare title, while the tooltip also carries the row's note and the
// name of its key. It has to run again whenever state used by titleOf changes.
void LivePanelComponent::showTitle (const ButtonRow& row)
{
    const auto title = titleOf (row);
    auto& button = buttonOf (row);
    button.setTitle (title);
    button.setTooltip (PanelKeys::withKeyName (title + row.tooltipNote, row.action, row.tile));
}

// Covers the two changing titles outside the grid; the recall tiles get theirs from showRecall.
void LivePanelComponent::updateTitles()
{
    for (const auto action : { PanelKeys::Action::nextBank, PanelKeys::Action::pagePicker })
        showTitle (*rowFor (action, -1));
}

// An active recall fills its tile; an inactive one keeps the art's proportions.
void LivePanelComponent::showTileArt (int tile)
{
    const bool active = shownTiles[(size_t) tile].active;
    auto* button = recallButtons.getUnchecked (tile);
    setButtonImage (*button, TileArt::forTile (active, button->getWidth(), button->getHeight()), ! active);
}

void LivePanelComponent::showRecall (int tile)
{
    showTileArt (tile);
    recallLabels.getUnchecked (tile)->setText (ShownName::of (shownTiles[(size_t) tile].name), juce::dontSendNotification);
    showTitle (*rowFor (PanelKeys::Action::recallTile, tile));
}

//==============================================================================
void LivePanelComponent::openOverlay (std::unique_ptr<juce::Component> newOverlay)
{
    // One overlay at a time: if one is open, the new one is deleted on return, as this function
    // owns it.
    if (overlay != nullptr)
        return;

    // The overlay takes the keyboard, so Return or Space on the button that
    // had the focus cannot press it; the focus goes back when it closes.
    focusBeforeOverlay = juce::Component::getCurrentlyFocusedComponent();
    overlay = std::move (newOverlay);
    overlay->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    // -1 puts the overlay in front of the other children, where it covers the panel.
    addAndMakeVisible (overlay.get(), -1);
    // Gives the overlay its bounds, which must happen after it has been stored in the member.
    resized();
    overlay->grabKeyboardFocus();
}

// Closes the open overlay, or only which if given: an overlay speaks for itself alone.
void LivePanelComponent::closeOverlay (const juce::Component* which)
{
    // Naming the overlay keeps a late call from one that has been replaced from closing its
    // successor. Without an argument, whichever is open closes.
    if (overlay == nullptr || (which != nullptr && which != overlay.get()))
        return;

    removeChildComponent (overlay.get());
    overlay = nullptr;

    // The component may have been hidden meanwhile, like the bank button when the panel turned
    // wide; then the focus is not handed back.
    if (focusBeforeOverlay != nullptr && focusBeforeOverlay->isShowing())
        focusBeforeOverlay->grabKeyboardFocus();

    focusBeforeOverlay = nullptr;
}

void LivePanelComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;

    if (e.mods.isPopupMenu())
    {
        showPanelMenu();
        return;
    }

    // The status line is a label, not a button: its click is heard here.
    if (e.eventComponent == connectLabel.get())
        openConsoleList();
}

// A right-click on the panel (not on a button) lists the overlays, with their keys.
void LivePanelComponent::showPanelMenu()
{
    if (overlay != nullptr || remote == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (PanelKeys::withKeyName ("Phones and tablets...", PanelKeys::Action::remote), [safe = juce::Component::SafePointer<LivePanelComponent> (this)]
        {
            if (safe != nullptr)
                safe->openRemoteOverlay(); });
    menu.addItem (PanelKeys::withKeyName ("Console list...", PanelKeys::Action::consoleList), [safe = juce::Component::SafePointer<LivePanelComponent> (this)]
        {
            if (safe != nullptr)
                safe->openConsoleList(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void LivePanelComponent::openRemoteOverlay()
{
    if (overlay != nullptr || remote == nullptr)
        return;

    auto view = std::make_unique<RemoteOverlayComponent> (*remote, osc);
    view->onDone = [this, shown = view.get()]
    { closeOverlay (shown); };
    openOverlay (std::move (view));
}

void LivePanelComponent::openConsoleList()
{
    if (overlay != nullptr)
        return;

    auto list = std::make_unique<ConsoleListComponent> (mirror);
    list->onConsoleChosen = [this, view = list.get()] (std::optional<ConsoleRoster::Console> console)
    { chooseConsole (*view, console); };
    list->onDone = [this, view = list.get()]
    { closeOverlay (view); };
    openOverlay (std::move (list));
}

void LivePanelComponent::chooseConsole (const juce::Component& list, std::optional<ConsoleRoster::Console> console)
{
    if (&list != overlay.get())
        return;

    closeOverlay();
    mirror.chooseConsole (console);
}

void LivePanelComponent::choosePage (const juce::Component& picker, int page)
{
    if (&picker != overlay.get())
        return;

    closeOverlay();

    mirror.setPage (page);
}

//==============================================================================
int LivePanelComponent::recallForTile (int tile) const noexcept
{
    return tile < recallsPerBank ? bank * recallsPerBank + tile : tile;
}

std::bitset<LivePanelComponent::numRecalls> LivePanelComponent::recallsShown() const noexcept
{
    std::bitset<numRecalls> recalls;

    for (int tile = 0; tile < (wideLayout ? numRecalls : recallsPerBank); ++tile)
        recalls.set ((size_t) recallForTile (tile));

    return recalls;
}

// The bank or the layout may have changed: the mirror reads what the tiles now stand for.
void LivePanelComponent::showBank()
{
    const auto recalls = recallsShown();

    if (recalls == shownRecalls)
        return;

    shownRecalls = recalls;
    functionLabel->setText (bankNames[bank], juce::dontSendNotification);
    watch.setRecalls (recalls);
    showMirror (false);

    // The tiles now stand for other recalls, whose numbers their titles tell.
    for (int tile = 0; tile < recallsPerBank; ++tile)
        showTitle (*rowFor (PanelKeys::Action::recallTile, tile));

    updateTitles();
}

ConsoleStatus LivePanelComponent::getStatus() const
{
    return ConsoleStatus::of (mirror.getSnapshot(), "press " + PanelKeys::keyNameFor (PanelKeys::Action::consoleList) + " or click here");
}

void LivePanelComponent::timerCallback()
{
    // The mirror tells every change at once; this only catches what the panel missed.
    if (showMirror (mirror.getSnapshot().page != currentPage))
        ++tickCount;
}

void LivePanelComponent::updatePage()
{
    mirror.refreshNow();
}

void LivePanelComponent::mirrorChanged (const ConsoleMirror::Changes& changes)
{
    showMirror (changes.page);
}

// Redraws whatever differs from the mirror's snapshot, and tells whether
// anything did; the page label keeps its first text until a page is told.
bool LivePanelComponent::showMirror (bool pageChanged)
{
    const auto& snapshot = mirror.getSnapshot();
    const auto status = getStatus();
    bool redrawn = pageChanged || snapshot.connected != connected;
    connected = snapshot.connected;

    if (status != shownStatus)
    {
        redrawn = true;
        shownStatus = status;
        connectLabel->setText (status.text, juce::dontSendNotification);
        connectLabel->setTooltip (status.tooltip);
        connectLabel->setTitle (status.title);
    }

    if (pageChanged)
    {
        currentPage = snapshot.page;
        pageLabel->setText ("Page: " + (currentPage < 0 ? juce::String ("?") : juce::String (currentPage + 1)), juce::dontSendNotification);
        updateTitles();
    }

    for (int tile = 0; tile < numRecalls; ++tile)
    {
        const auto recall = (size_t) recallForTile (tile);
        const bool onScreen = tile < (wideLayout ? numRecalls : recallsPerBank);
        const auto shown = onScreen && snapshot.known[recall] ? snapshot.recalls[recall] : ConsoleMirror::Recall();

        if (shown != shownTiles[(size_t) tile])
        {
            redrawn = true;
            shownTiles[(size_t) tile] = shown;
            showRecall (tile);
        }
    }

    return redrawn;
}
