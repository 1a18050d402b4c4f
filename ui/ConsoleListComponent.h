#pragma once

#include "mirror/ConsoleMirror.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The overlay for choosing the console: every console that answered polls
    lately, numbered 1 to maxShown with its address and port, the connected
    one marked and those no longer answering dimmed, then an "Any console"
    entry (key 0) that goes back to the first that answers. When nothing has
    answered it says which local addresses were polled and how to reach a
    console on another subnet.

    While it is open the link surveys the network (it holds a
    ConsoleMirror::SurveyHold), and the list reads the mirror again every
    refreshMs. A click or a digit key
    records the choice and then, from the message loop, calls onConsoleChosen
    with it, so the owner (the live panel) may connect there and delete the
    list. A list deleted before that call tells no one. The list never
    connects anywhere itself and never closes itself; "Close" calls onDone
    from the message loop.
*/
class ConsoleListComponent final : public juce::Component,
                                   private juce::Timer
{
public:
    /** Shows the consoles of mirror, which must outlive the list. */
    explicit ConsoleListComponent (ConsoleMirror& mirror);
    ~ConsoleListComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Digits choose: 1 to 9 a console, 0 any console. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Called from the message loop after a choice: a console, or none for any console. */
    std::function<void (std::optional<ConsoleRoster::Console> console)> onConsoleChosen;

    /** Called from the message loop after "Close" is clicked. */
    std::function<void()> onDone;

    /** Reads the mirror again and shows what changed. */
    void refresh();

    /** The consoles shown, in order (entry n has key n + 1). */
    const std::vector<ConsoleRoster::Entry>& getShownConsoles() const noexcept { return shown; }

    /** The text shown in place of the entries when no console has answered (empty otherwise). */
    juce::String getEmptyText() const;

    /** The list's component name, by which it can be found. */
    static constexpr const char* componentName = "console list";

    /** The name of the "Any console" entry's button and of the "Close" button. */
    static constexpr const char* anyConsoleName = "any console";
    static constexpr const char* closeName = "close";

    /** Consoles shown at most: one per digit key. */
    static constexpr int maxShown = 9;

    /** How often the list reads the link while open. */
    static constexpr int refreshMs = 500;

    /** How many rows a list of this many consoles has: the consoles (or, for
        none, the text saying so), "Any console" and "Close". */
    static int countRows (int consoles) noexcept;

    /** Where row (zero-based) of a list with rows rows goes in a list of this size. */
    static juce::Rectangle<int> getRowBounds (int row, int rows, int width, int height) noexcept;

    /** The button of entry index (zero-based), or nullptr. */
    juce::TextButton* getEntryButton (int index) const noexcept { return entryButtons[index]; }

private:
    void timerCallback() override;
    void choose (std::optional<ConsoleRoster::Console> console);
    void rebuildButtons();
    static juce::TextButton* makeButton (const juce::String& name);
    static int getRowHeight (int rows, int height) noexcept;
    static juce::Rectangle<int> getBoxBounds (int rows, int width, int height) noexcept;

    ConsoleMirror& mirror;
    ConsoleMirror::SurveyHold survey { mirror };
    std::vector<ConsoleRoster::Entry> shown;
    juce::String connected; // "address:port", as the link describes it
    std::optional<ConsoleRoster::Console> chosen;
    juce::Array<IpAddress> polled;
    juce::OwnedArray<juce::TextButton> entryButtons;
    std::unique_ptr<juce::TextButton> anyButton;
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::Label> emptyLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleListComponent)
};
