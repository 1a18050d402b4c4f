#include "PanelKeys.h"

namespace PanelKeys
{
namespace
{
    constexpr int maxUnicodeCharacter = 0x10ffff;

    juce::Array<Binding> makeBindings()
    {
        juce::Array<Binding> bindings;
        // Digits, however the layout types them; U and O, which no digit key
        // types on the US, UK, French or German layouts (AZERTY's digit row
        // gives - _ ) = without Shift, QWERTZ's = and ( with it).
        const juce::String tileKeys ("1234567890uo");

        for (int tile = 0; tile < tileKeys.length(); ++tile)
        {
            const auto c = tileKeys[tile];
            bindings.add ({ Action::recallTile, tile, juce::KeyPress ((int) c), juce::String::charToString (c).toUpperCase(), "recall tile " + juce::String (tile + 1) });
        }

        const auto ctrl = juce::ModifierKeys::ctrlModifier;

        bindings.add ({ Action::nextBank, -1, juce::KeyPress ('f'), "F", "next bank (Func, Shift, Ctlr, Alt)" });
        bindings.add ({ Action::stop, -1, juce::KeyPress (juce::KeyPress::spaceKey), "Space", "stop" });
        bindings.add ({ Action::reverse, -1, juce::KeyPress (juce::KeyPress::leftKey), "Left", "reverse" });
        bindings.add ({ Action::forward, -1, juce::KeyPress (juce::KeyPress::rightKey), "Right", "forward" });
        bindings.add ({ Action::bally, -1, juce::KeyPress ('b'), "B", "bounce" });
        bindings.add ({ Action::tap, -1, juce::KeyPress ('t'), "T", "tap" });
        bindings.add ({ Action::step, -1, juce::KeyPress ('s'), "S", "step" });
        bindings.add ({ Action::gmFullOn, -1, juce::KeyPress (juce::KeyPress::upKey, ctrl, 0), "Ctrl+Up", "grand master full on" });
        bindings.add ({ Action::gmFadeOn, -1, juce::KeyPress (juce::KeyPress::pageUpKey, ctrl, 0), "Ctrl+Page Up", "grand master fade on" });
        bindings.add ({ Action::gmFadeOff, -1, juce::KeyPress (juce::KeyPress::pageDownKey, ctrl, 0), "Ctrl+Page Down", "grand master fade off" });
        bindings.add ({ Action::gmFullOff, -1, juce::KeyPress (juce::KeyPress::downKey, ctrl, 0), "Ctrl+Down", "grand master full off" });
        bindings.add ({ Action::pagePicker, -1, juce::KeyPress ('p'), "P", "open the page picker" });
        bindings.add ({ Action::consoleList, -1, juce::KeyPress ('c'), "C", "open the console list" });
        bindings.add ({ Action::remote, -1, juce::KeyPress ('r'), "R", "open Phones and tablets: serve the panel to phones and tablets, and pair them" });
        bindings.add ({ Action::about, -1, juce::KeyPress ('i'), "I", "open the About view" });
        bindings.add ({ Action::closeOverlay, -1, juce::KeyPress (juce::KeyPress::escapeKey), "Escape", "close the page picker, the console list, Phones and tablets or the About view" });
        return bindings;
    }
} // namespace

const juce::Array<Binding>& getBindings()
{
    static const auto bindings = makeBindings();
    return bindings;
}

const Binding* find (const juce::KeyPress& key)
{
    // A typed character counts with or without Shift: the character says what
    // the key is, and some layouts need Shift for digits (AZERTY).
    const auto code = key.getKeyCode();
    const bool isCharacter = code >= ' ' && code <= maxUnicodeCharacter; // JUCE's other keys lie above
    // Only Shift is dropped: Shift+F still finds the next bank, while Ctrl+F keeps its Ctrl and
    // finds nothing.
    const juce::KeyPress withoutShift (code, key.getModifiers().withoutFlags (juce::ModifierKeys::shiftModifier), key.getTextCharacter());

    for (const auto& binding : getBindings())
        if (binding.key == key || (isCharacter && binding.key == withoutShift))
            return &binding;

    return nullptr;
}

juce::String keyNameFor (Action action, int tile)
{
    // Tile must match too. Only recallTile entries carry 0 to 11, so any other action is found
    // with -1 alone, and recallTile with -1 finds nothing.
    for (const auto& binding : getBindings())
        if (binding.action == action && binding.tile == tile)
            return binding.keyName;

    return {};
}

juce::String withKeyName (const juce::String& text, Action action, int tile)
{
    const auto keyName = keyNameFor (action, tile);
    // For example, "Stop" with Action::stop becomes "Stop (key Space)".
    return keyName.isEmpty() ? text : text + " (key " + keyName + ")";
}
} // namespace PanelKeys
