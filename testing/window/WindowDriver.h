#pragma once

#include "PanelGeometry.h"

#include <X11/keysym.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/**
    Drives a window on an X server as a person would, through XTest: finds it
    by title, reads and sets its geometry, moves the pointer, clicks and types,
    and reads back what is on the screen (pixels, area hashes, PNG pictures).

    Only mapped windows count: JUCE builds a document window's first X window
    and replaces it a moment later, so an unmapped one of the same title may
    exist for a while. Every wait polls against a generous deadline.

    @code
    WindowDriver driver (xvfb.getDisplayName());
    ASSERT_TRUE (driver.waitForWindow());
    auto panel = driver.getPanel().value();
    driver.click (panel.element (LivePanelLayout::stopButton).getCentre());
    driver.pressKey (XK_Tab, WindowDriver::shift);
    @endcode
*/
class WindowDriver final
{
public:
    using WindowId = unsigned long;
    using KeySymbol = unsigned long; // an X KeySym, e.g. XK_Return

    /** Modifier keys held around a key press; combine with |. */
    enum Modifiers
    {
        noModifiers = 0,
        shift = 1,
        control = 2,
        alt = 4
    };

    static constexpr const char* corvelTitle = "Corvel";

    /** How a window's title is compared with the one looked for: the whole of it, or its start. */
    enum class TitleMatch
    {
        whole,
        start
    };

    /** How long a click or key press is held: long enough to be drawn pressed. */
    static constexpr int holdMs = 150;

    /** The pause after a key is let go. X stamps events in milliseconds, and
        a release followed by a press of the same key in the same millisecond
        reads to clients (JUCE among them) as auto-repeat, so the second
        press would be lost.
    */
    static constexpr int keyGapMs = 3;

    /** Deadline for anything the driver waits for. */
    static constexpr int defaultTimeoutMs = 30000;

    /** Connects to the X server; see isConnected(). */
    explicit WindowDriver (const std::string& displayName);
    ~WindowDriver();

    bool isConnected() const;

    /** Mapped windows with this title, in stacking order. */
    std::vector<WindowId> findWindows (const std::string& title = corvelTitle, TitleMatch match = TitleMatch::whole) const;

    /** Waits for a mapped window with this title, looking every pollMs, and drives it from then on. */
    bool waitForWindow (const std::string& title = corvelTitle, int timeoutMs = defaultTimeoutMs, int pollMs = 50, TitleMatch match = TitleMatch::whole);

    /** Waits until no mapped window has this title. */
    bool waitForNoWindow (const std::string& title = corvelTitle, int timeoutMs = defaultTimeoutMs);

    /** The window being driven (0 before waitForWindow()). */
    WindowId getWindow() const { return window; }

    /** The window's outer bounds on the screen, or nullopt when it has gone. */
    std::optional<juce::Rectangle<int>> getGeometry() const;

    /** The panel's parts on the screen for the window's current bounds, or nullopt when it has gone. */
    std::optional<PanelGeometry> getPanel() const;

    /** Moves and resizes the window, then waits until it reports the new bounds. */
    bool setGeometry (juce::Rectangle<int> bounds, int timeoutMs = defaultTimeoutMs);

    /** Moves the pointer. */
    void moveTo (juce::Point<int> position);

    /** A person's click with the left button: press, hold holdMs, release. */
    void click (juce::Point<int> position);

    /** Press and release at once, faster than a window can draw the press. */
    void quickClick (juce::Point<int> position);

    /** Presses the left button at the pointer and leaves it down (see releaseButton()). */
    void pressButton();
    void releaseButton();

    /** Clicks the close button of the window's title bar; false when the window has gone. */
    bool clickCloseButton();

    /** Gives the window the keyboard focus (key presses go to the focused window). */
    void focusWindow();

    /** Presses a key with the given modifiers held, holds it holdMs, lets
        go of everything and waits keyGapMs. False if the key is not on the
        server's keyboard.

        A key is named by what it types on the US layout the server starts
        with, which is what the key is labelled on a US keyboard: with
        another layout set (setKeyboardLayout()), the same key is pressed and
        types what that layout puts on it (XK_6 on AZERTY types '-').
    */
    bool pressKey (KeySymbol key, int modifiers = noModifiers);

    /** Presses a key (named as for pressKey()) with the modifiers and leaves
        them down, so the server repeats the key; releaseKey() lets them go. */
    bool holdKey (KeySymbol key, int modifiers = noModifiers);
    void releaseKey (KeySymbol key, int modifiers = noModifiers);

    /** Sets the server's keyboard layout (an XKB layout: "us", "gb", "fr",
        "de") with setxkbmap; false if that failed. */
    bool setKeyboardLayout (const std::string& layout);

    /** Takes the keyboard focus from every window, as switching to another
        application does; keys pressed meanwhile go nowhere. */
    void unfocusWindow();

    /** A screen pixel as 0xRRGGBB. */
    std::uint32_t pixelAt (juce::Point<int> position) const;

    /** A fingerprint of what a screen area shows, to tell whether it changed. */
    std::uint64_t areaHash (juce::Rectangle<int> area) const;

    /** A screen area as a picture. */
    juce::Image grab (juce::Rectangle<int> area) const;

    /** Saves the window, frame included, as a PNG (the whole screen when the
        window has gone); false if nothing could be written.
    */
    bool saveScreenshot (const juce::File& file) const;

private:
    void sync() const;
    void fakeButton (bool down);
    unsigned int labelledKeyCode (KeySymbol key) const;
    std::vector<unsigned int> modifierKeyCodes (int modifiers) const;

    std::string displayName;

    struct Connection;
    std::unique_ptr<Connection> x;
    WindowId window = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowDriver)
};
