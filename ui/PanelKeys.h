#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The live panel's keyboard: every key it answers, what the key does, and
    the key's name as the operator reads it in tooltips and the manual. The
    panel, its tooltips and the tests all read this one table.

    Keys that drive the grand master need Ctrl, so that no single stray key
    can black out the stage.
*/
namespace PanelKeys
{
enum class Action
{
    recallTile, // one of the twelve tiles of the current bank
    nextBank,
    stop,
    reverse,
    forward,
    bally,
    tap,
    step,
    gmFullOn,
    gmFadeOn,
    gmFadeOff,
    gmFullOff,
    pagePicker,
    consoleList,
    remote,
    about,
    closeOverlay
};

struct Binding
{
    Action action;
    int tile; // 0 to 11, left to right and top to bottom, for recallTile; -1 otherwise
    juce::KeyPress key;
    juce::String keyName;
    juce::String description; // what the key does, for help texts
};

/** Every binding, in the order the manual lists them. */
const juce::Array<Binding>& getBindings();

/** The binding of key, or nullptr. Modifiers must match exactly, except
    Shift with a key that types a character: the character alone counts, so
    a digit fires its tile whether the layout types it with Shift or not. */
const Binding* find (const juce::KeyPress& key);

/** The name of the key bound to action (and tile, for recallTile), or an empty string. */
juce::String keyNameFor (Action action, int tile = -1);

/** text followed by the key's name in brackets, or text alone when the action has no key. */
juce::String withKeyName (const juce::String& text, Action action, int tile = -1);
} // namespace PanelKeys
