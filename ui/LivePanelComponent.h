#pragma once

#include "LivePanelLayout.h"
#include "PanelKeys.h"
#include "mirror/ConsoleMirror.h"
#include "mirror/ConsoleStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class OscServer;
class RemoteServer;

/**
    The remote-control surface: transport and grand-master buttons, 48 recall
    buttons with their name labels, the bank (function) button, the page
    button and label, the connection label and the info button. The
    connection label names the console when more than one answers.

    Every button is a row of one table, from which its creation, placement,
    command, key, tooltip and accessible title all come.

    It lays itself out in one of three shapes (portrait, landscape, and a wide
    layout with all 48 recalls), sends a console command through its
    ConsoleMirror on every press of a transport, master or recall button, and
    is one view of that mirror: it watches the recalls on its tiles (a bank
    of twelve, or all 48), draws the mirror's snapshot as soon as the mirror
    tells it of a change, and at each tick of its timer compares what it
    shows with the snapshot, redrawing what differs. It never talks to the
    network. The page picker, the console list (key C, or a
    click on the connection label), Phones and tablets (key R, a button in
    the About view, or the panel's menu on a right-click) and the About view
    open over it,
    one at a time; each tells the panel through a callback of its own when
    it is done, and one that has closed since tells no one.

    A press fires its button's action once however it comes (see
    PanelButton): a mouse (on the way down for a command, on the click
    otherwise), Return on a focused button, a panel key or an accessibility
    client (on the click). Tab and Shift+Tab walk the buttons in reading
    order (PanelFocusOrder), the grand master's left out: it acts from the
    keyboard by its Ctrl keys alone. A mouse press leaves no button with
    the focus. The keys of PanelKeys reach the panel from its
    own children and from the window that shows it (which hands it the keys
    that do not start inside it); they act while no overlay is open, and
    Escape closes an overlay. An open overlay holds the keyboard focus and no
    panel button acts under it. A held key acts once, whatever other keys go
    down and up meanwhile. Every button carries an accessible title, and a
    tooltip that adds its key. Recall names are shown as ShownName makes them.

    The mirror is not owned and must outlive the panel. Everything runs on
    the message thread.
*/
class LivePanelComponent final : public juce::Component,
                                 public juce::Timer,
                                 private juce::FocusChangeListener,
                                 private ConsoleMirror::Listener
{
public:
    explicit LivePanelComponent (ConsoleMirror& mirror);
    ~LivePanelComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** A click on the status line opens the console list. */
    void mouseUp (const juce::MouseEvent& e) override;

    /** A key for the panel: from a child with the focus, or handed on by the window. */
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    /** Has the mirror read the page and the visible recalls again, at once. */
    void updatePage();

    /** The server that Phones and tablets (key R, the About view, the panel's
        menu) shows and starts; none: there is no such overlay. Not owned; it
        must outlive the panel. */
    void setRemoteServer (RemoteServer* server) noexcept { remote = server; }

    /** The OSC server whose switch the Phones and tablets view shows, or none. */
    void setOscServer (OscServer* server) noexcept { osc = server; }

    /** The bank shown, 0 to 3. */
    int getBank() const noexcept { return bank; }

    /** The recall a tile (0 to 47) fires and shows. */
    int recallForTile (int tile) const noexcept;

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

    static constexpr int numRecalls = ConsoleMirror::numRecalls;
    static constexpr int recallsPerBank = 12;
    static constexpr int numBanks = numRecalls / recallsPerBank;
    static constexpr int timerPeriodMs = 500;

private:
    struct ButtonRow;
    static const std::vector<ButtonRow>& getButtonRows();

    LivePanelLayout::Layout getLayout() const noexcept;
    juce::ImageButton& buttonOf (const ButtonRow& row) const noexcept;
    const ButtonRow* rowFor (PanelKeys::Action action, int tile) const noexcept;
    void addButton (const ButtonRow& row);
    void addFixedLabel (std::unique_ptr<juce::Label>& slot,
        const juce::String& name,
        const juce::String& text,
        float fontHeight,
        juce::Justification justification);
    void perform (const ButtonRow& row);
    void openOverlay (std::unique_ptr<juce::Component> newOverlay);
    void closeOverlay (const juce::Component* which = nullptr);
    void choosePage (const juce::Component& picker, int page);
    void openConsoleList();
    void openRemoteOverlay();
    void showPanelMenu();
    void chooseConsole (const juce::Component& list, std::optional<ConsoleRoster::Console> console);
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void mirrorChanged (const ConsoleMirror::Changes& changes) override;
    bool showMirror (bool pageChanged);
    void showBank();
    std::bitset<numRecalls> recallsShown() const noexcept;
    ConsoleStatus getStatus() const;
    void showRecall (int tile);
    void showTileArt (int tile);
    void showTitle (const ButtonRow& row);
    juce::String titleOf (const ButtonRow& row) const;
    void updateTitles();

    RemoteServer* remote = nullptr;
    OscServer* osc = nullptr;
    // What the panel last showed of the mirror, which its tick compares with
    // the mirror's snapshot.
    ConsoleMirror& mirror;
    ConsoleMirror::Watch watch;
    bool connected = false;
    int bank = 0;
    int currentPage = -1;
    int tickCount = 0; // ticks that found the panel behind the mirror, as a check
    bool wideLayout = false;
    juce::Array<juce::ImageButton*> recallButtons;
    juce::OwnedArray<juce::Label> recallLabels;
    std::unique_ptr<juce::Component> overlay;
    std::array<ConsoleMirror::Recall, numRecalls> shownTiles;
    std::bitset<numRecalls> shownRecalls; // the recalls the tiles stand for
    ConsoleStatus shownStatus;
    juce::Component::SafePointer<juce::Component> focusBeforeOverlay;

    // Keys acted on and still held: the key repeat of a held key acts no more.
    // A key leaves when it is released, or with the window's focus (its
    // release then goes elsewhere).
    juce::Array<int> heldKeyCodes;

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
