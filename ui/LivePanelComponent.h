#pragma once

#include "LivePanelLayout.h"
#include "PanelKeys.h"
#include "PanelState.h"
#include "link/LpNet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <iterator>
#include <memory>

/**
    The remote-control surface: transport and grand-master buttons, 48 recall
    buttons with their name labels, the bank (function) button, the page
    button and label, the connection label and the info button.

    It lays itself out in one of three shapes (portrait, landscape, and a wide
    layout with all 48 recalls), sends a console command on every press of a
    transport, master or recall button, and mirrors the console: what it
    shows lives in a PanelState, which the link's events and the panel's
    ticks (every timerPeriodMs) keep current by rounds of queries (the page
    and every visible recall, at least once a second and at the next tick
    after a press). While no press waits, the timer wakes only at the ticks
    that can bring a round. The
    panel only draws that state, redrawing what changed, and never waits for
    the network. The page picker and the About view open over it, one at a time.

    A press fires its command once however it comes: a mouse (on the way
    down), Return on a focused button, a panel key or an accessibility
    client (on the click). The keys of PanelKeys work wherever the focus is
    in the panel's window while no overlay is open; Escape closes an overlay.
    An open overlay holds the keyboard focus and no panel button acts under it.
    A held key acts once, whatever other keys go down and up meanwhile.
    Every button carries an accessible title, and a tooltip that adds its key.

    The LpNet is not owned and must outlive the panel. Everything runs on the
    message thread.
*/
class LivePanelComponent final : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::Timer,
                                 public juce::KeyListener,
                                 private juce::FocusChangeListener,
                                 private LpNet::Listener
{
public:
    explicit LivePanelComponent (LpNet* net);
    ~LivePanelComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void parentHierarchyChanged() override;

    /** Keys pressed anywhere in the panel's window arrive here: the panel listens to its top-level component. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;

    /** Reads the page and the visible recalls again, as soon as no round is in flight. */
    void updatePage();

    /** What the panel shows of the console. */
    const PanelState& getState() const noexcept { return state; }

    /** The embedded button art (PNG data and byte length). The data names are
        references to the embedded data's own pointers, so they hold the right
        value from the start, whatever order static objects are made in. */
    static const char* const& stop_2x_png;
    static const int stop_2x_pngSize;
    static const char* const& tap_2x_png;
    static const int tap_2x_pngSize;
    static const char* const& step_2x_png;
    static const int step_2x_pngSize;
    static const char* const& forward_2x_png;
    static const int forward_2x_pngSize;
    static const char* const& reverse_2x_png;
    static const int reverse_2x_pngSize;
    static const char* const& bally_2x_png;
    static const int bally_2x_pngSize;
    static const char* const& gmfullOn_2x_png;
    static const int gmfullOn_2x_pngSize;
    static const char* const& gmfadeOn_2x_png;
    static const int gmfadeOn_2x_pngSize;
    static const char* const& gmfadeOff_2x_png;
    static const int gmfadeOff_2x_pngSize;
    static const char* const& gmfullOff_2x_png;
    static const int gmfullOff_2x_pngSize;
    static const char* const& smallButton_2x_png;
    static const int smallButton_2x_pngSize;
    static const char* const& smallLogo_png;
    static const int smallLogo_pngSize;

    static constexpr int numRecalls = PanelState::numRecalls;
    static constexpr int recallsPerBank = PanelState::recallsPerBank;
    static constexpr int timerPeriodMs = 500;

private:
    LivePanelLayout::Layout getLayout() const noexcept;
    std::array<std::unique_ptr<juce::ImageButton>*, numRecalls> getRecallButtonSlots() noexcept;
    void addImageButton (std::unique_ptr<juce::ImageButton>& slot,
        const juce::String& name,
        const juce::Image& image,
        bool preserveProportions,
        bool visible);
    void addFixedLabel (std::unique_ptr<juce::Label>& slot,
        const juce::String& name,
        const juce::String& text,
        float fontHeight,
        juce::Justification justification);
    void openOverlay (std::unique_ptr<juce::Component> newOverlay);
    void closeOverlay();
    void choosePage (int page);
    void globalFocusChanged (juce::Component* focusedComponent) override;
    bool sendCommandOf (juce::Button* button);
    void linkConnectionChanged (bool isConnected, const juce::String& console) override;
    void linkReplied (const LpNet::Reply& reply) override;
    void show (const PanelState::Changes& changes);
    void showRecall (int tile);
    void showTileArt (int tile);
    void sendDueRound (int ticksPassed);
    void startTicking (int firstInMs, int ticksAtFirst);
    void showSearchTarget();
    void tickSoonAfterPress();
    void updateTitles();
    juce::Button* getButtonFor (PanelKeys::Action action) const noexcept;

    LpNet* net;
    PanelState state;
    juce::uint32 lastTickAt = 0;
    int ticksAtNextCallback = 1;
    bool wideLayout = false;
    juce::Array<juce::ImageButton*> recallButtons;
    juce::OwnedArray<juce::Label> recallLabels;
    std::unique_ptr<juce::Component> overlay;
    juce::Component::SafePointer<juce::Component> focusBeforeOverlay;

    // Buttons whose command went out when the mouse pressed them; their click sends nothing more.
    juce::Array<juce::Button*> mousePressedButtons;
    // Keys acted on and still held: the key repeat of a held key acts no more.
    // A key leaves when it is released, or with the window's focus (its
    // release then goes elsewhere).
    juce::Array<int> heldKeyCodes;
    juce::Component::SafePointer<juce::Component> keyTarget;

    std::unique_ptr<juce::ImageButton> stopButton;
    std::unique_ptr<juce::ImageButton> tapButton;
    std::unique_ptr<juce::ImageButton> stepButton;
    std::unique_ptr<juce::ImageButton> forwardButton;
    std::unique_ptr<juce::ImageButton> reverseButton;
    std::unique_ptr<juce::ImageButton> ballyButton;
    std::unique_ptr<juce::ImageButton> gmFullOnButton;
    std::unique_ptr<juce::ImageButton> gmFadeOnButton;
    std::unique_ptr<juce::ImageButton> gmFadeOffButton;
    std::unique_ptr<juce::ImageButton> gmFullOffButton;
    std::unique_ptr<juce::Label> gmLabel;
    std::unique_ptr<juce::ImageButton> recallButton1;
    std::unique_ptr<juce::ImageButton> recallButton2;
    std::unique_ptr<juce::ImageButton> recallButton3;
    std::unique_ptr<juce::ImageButton> recallButton4;
    std::unique_ptr<juce::ImageButton> recallButton5;
    std::unique_ptr<juce::ImageButton> recallButton6;
    std::unique_ptr<juce::ImageButton> recallButton7;
    std::unique_ptr<juce::ImageButton> recallButton8;
    std::unique_ptr<juce::ImageButton> recallButton9;
    std::unique_ptr<juce::ImageButton> recallButton10;
    std::unique_ptr<juce::ImageButton> recallButton11;
    std::unique_ptr<juce::ImageButton> recallButton12;
    std::unique_ptr<juce::ImageButton> recallButton13;
    std::unique_ptr<juce::ImageButton> recallButton14;
    std::unique_ptr<juce::ImageButton> recallButton15;
    std::unique_ptr<juce::ImageButton> recallButton16;
    std::unique_ptr<juce::ImageButton> recallButton17;
    std::unique_ptr<juce::ImageButton> recallButton18;
    std::unique_ptr<juce::ImageButton> recallButton19;
    std::unique_ptr<juce::ImageButton> recallButton20;
    std::unique_ptr<juce::ImageButton> recallButton21;
    std::unique_ptr<juce::ImageButton> recallButton22;
    std::unique_ptr<juce::ImageButton> recallButton23;
    std::unique_ptr<juce::ImageButton> recallButton24;
    std::unique_ptr<juce::ImageButton> recallButton25;
    std::unique_ptr<juce::ImageButton> recallButton26;
    std::unique_ptr<juce::ImageButton> recallButton27;
    std::unique_ptr<juce::ImageButton> recallButton28;
    std::unique_ptr<juce::ImageButton> recallButton29;
    std::unique_ptr<juce::ImageButton> recallButton30;
    std::unique_ptr<juce::ImageButton> recallButton31;
    std::unique_ptr<juce::ImageButton> recallButton32;
    std::unique_ptr<juce::ImageButton> recallButton33;
    std::unique_ptr<juce::ImageButton> recallButton34;
    std::unique_ptr<juce::ImageButton> recallButton35;
    std::unique_ptr<juce::ImageButton> recallButton36;
    std::unique_ptr<juce::ImageButton> recallButton37;
    std::unique_ptr<juce::ImageButton> recallButton38;
    std::unique_ptr<juce::ImageButton> recallButton39;
    std::unique_ptr<juce::ImageButton> recallButton40;
    std::unique_ptr<juce::ImageButton> recallButton41;
    std::unique_ptr<juce::ImageButton> recallButton42;
    std::unique_ptr<juce::ImageButton> recallButton43;
    std::unique_ptr<juce::ImageButton> recallButton44;
    std::unique_ptr<juce::ImageButton> recallButton45;
    std::unique_ptr<juce::ImageButton> recallButton46;
    std::unique_ptr<juce::ImageButton> recallButton47;
    std::unique_ptr<juce::ImageButton> recallButton48;
    std::unique_ptr<juce::ImageButton> functionButton;
    std::unique_ptr<juce::Label> functionLabel;
    std::unique_ptr<juce::Label> connectLabel;
    std::unique_ptr<juce::ImageButton> pageButton;
    std::unique_ptr<juce::Label> pageLabel;
    std::unique_ptr<juce::ImageButton> infoButton;
    juce::Image logoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePanelComponent)
};
