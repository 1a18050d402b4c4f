#include "ButtonFrames.h"
#include "PanelWithConsole.h"

#include "ui/PanelKeys.h"

using namespace PanelTestUtils;

namespace
{
class LivePanelKeys : public PanelWithConsole
{
protected:
    /** Presses and releases key through the panel's key handling and lets the press land. */
    void pressKey (const juce::KeyPress& key)
    {
        panel->keyPressed (key);
        // The release matters as much as the press: a key still held acts only once, so without
        // this a second press of the same key would count as its repeat and send nothing.
        panel->keyStateChanged (false);
        drainMessages();
    }

    bool overlayOpen() { return openOverlay (*panel) != nullptr; }
};

const auto ctrl = juce::ModifierKeys::ctrlModifier;

const auto shift = juce::ModifierKeys::shiftModifier;

// A key and the button it stands for. The name must match an entry of ButtonFrames::all() exactly,
// since ButtonFrames::of() answers an unknown name with an empty frame.
struct KeyCase
{
    juce::KeyPress key;
    const char* button; // whose frame the key sends
};

// The tile keys are listed for the Func bank, where button n fires recall n - 1. The list serves
// twice: for the frames the keys send, and for the keys that must rest under an overlay.
const std::vector<KeyCase> keyCases = {
    { juce::KeyPress ('1'), "recall button 1" },
    { juce::KeyPress ('6', shift, 0), "recall button 6" }, // AZERTY types its digits with Shift
    { juce::KeyPress ('o'), "recall button 12" },
    { juce::KeyPress (juce::KeyPress::spaceKey), "stop button" },
    { juce::KeyPress (juce::KeyPress::leftKey), "reverse button" },
    { juce::KeyPress (juce::KeyPress::rightKey), "forward button" },
    { juce::KeyPress ('b'), "bally button" },
    { juce::KeyPress ('t'), "tap button" },
    { juce::KeyPress ('s'), "step button" },
    { juce::KeyPress (juce::KeyPress::upKey, ctrl, 0), "gm full on" },
    { juce::KeyPress (juce::KeyPress::pageUpKey, ctrl, 0), "gm fade on" },
    { juce::KeyPress (juce::KeyPress::pageDownKey, ctrl, 0), "gm fade off" },
    { juce::KeyPress (juce::KeyPress::downKey, ctrl, 0), "gm full off" },
};
} // namespace

TEST_F (LivePanelKeys, EachKeySendsExactlyTheFrameOfItsButton)
{
    for (const auto& c : keyCases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        settle();
        pressKey (c.key);
        flushEvents();
        // A list of one frame, so a key that sends its frame twice, or a second frame besides,
        // fails too.
        EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> { ButtonFrames::of (c.button) });
    }
}

TEST_F (LivePanelKeys, WhatTheDigitRowTypesWithoutADigitFiresNoTile)
{
    // What AZERTY's digit row types without Shift and QWERTZ's with it:
    // with Shift or without, none of it is a tile's key.
    const juce::String typed (juce::CharPointer_UTF8 ("&\xc3\xa9\"'(-\xc3\xa8_\xc3\xa7\xc3\xa0)=!\xc2\xa7$%/?"));

    // Each character goes in bare and with Shift. The frames are read once after all the presses,
    // so a single stray one fails the test.
    for (const auto c : typed)
        for (const auto mods : { 0, (int) shift })
            pressKey (juce::KeyPress ((int) c, juce::ModifierKeys (mods), 0));

    flushEvents();
    EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> {});
}

TEST_F (LivePanelKeys, SpaceStopsEvenWhileAButtonHasTheFocus)
{
    // The button's own handler is asked directly, through the Component interface; its answer of
    // false is what passes a key on to the parent.
    auto& focused = static_cast<juce::Component&> (button ("recall button 4"));
    // A focused button leaves Space alone, so it travels on to the panel.
    EXPECT_FALSE (focused.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    pressKey (juce::KeyPress (juce::KeyPress::spaceKey));
    flushEvents();
    EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> { ButtonFrames::of ("stop button") });
}

TEST_F (LivePanelKeys, TileKeysFollowTheBankAndFStepsIt)
{
    // Each pass checks one bank and ends with F, so the next pass starts on the next bank. The
    // fourth F wraps from Alt back to Func, which the last check confirms.
    for (int bank = 0; bank < 4; ++bank)
    {
        SCOPED_TRACE (bank);
        settle();

        // The keys are pressed in the order of the bindings and the frames are compared in order,
        // so the tile bindings have to be listed from the first tile to the twelfth.
        for (const auto& binding : PanelKeys::getBindings())
            if (binding.action == PanelKeys::Action::recallTile)
                pressKey (binding.key);

        flushEvents();
        std::vector<WireFrames::Bytes> expected;

        // For example, the third tile of bank 2 is 2 * 12 + 2 = recall 26.
        for (int tile = 0; tile < 12; ++tile)
            expected.push_back (ButtonFrames::recall (bank * 12 + tile));

        EXPECT_EQ (commandFrames(), expected);
        pressKey (juce::KeyPress ('f'));
    }

    EXPECT_EQ (text ("function label"), "Func");
}

TEST_F (LivePanelKeys, WideLayoutTilesAreTheFirstTwelveAndFDoesNothing)
{
    panel->setSize (1200, 800);
    settle();
    pressKey (juce::KeyPress ('f'));
    pressKey (juce::KeyPress ('o'));
    flushEvents();
    EXPECT_EQ (text ("function label"), "Func");
    EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> { ButtonFrames::recall (11) });
    EXPECT_EQ (recallQueries(), range (0, 48)); // the press's round, over the same 48: no bank change
}

TEST_F (LivePanelKeys, AHeldKeyActsOnceUntilReleased)
{
    // Each repeat is still reported as handled, though only the first sends a frame. The release
    // and the fresh press after the loop account for the second tap.
    for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('t'))); // the key repeat of a held key

    drainMessages();
    panel->keyStateChanged (false);
    pressKey (juce::KeyPress ('t'));
    flushEvents();
    EXPECT_EQ (commandFrames(), (std::vector<WireFrames::Bytes> { ButtonFrames::of ("tap button"), ButtonFrames::of ("tap button") }));
}

TEST_F (LivePanelKeys, NoKeyWithoutCtrlReachesTheGrandMaster)
{
    // Every binding of the grand master asks for Ctrl ...
    for (const auto& binding : PanelKeys::getBindings())
    {
        // The comparison works both ways: a grand-master binding without Ctrl fails, and so does
        // any other binding that asks for Ctrl.
        const auto drivesGm = binding.action == PanelKeys::Action::gmFullOn || binding.action == PanelKeys::Action::gmFadeOn
                              || binding.action == PanelKeys::Action::gmFadeOff || binding.action == PanelKeys::Action::gmFullOff;
        EXPECT_EQ (drivesGm, binding.key.getModifiers().isCtrlDown()) << binding.keyName;
    }

    // ... and no key on its own, or with Shift or Alt, sends a grand-master frame.
    std::vector<int> codes;

    // The printable ASCII characters, from space to the tilde.
    for (int c = 0x20; c < 0x7f; ++c)
        codes.push_back (c);

    for (auto code : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey, juce::KeyPress::homeKey, juce::KeyPress::endKey, juce::KeyPress::returnKey, juce::KeyPress::tabKey, juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey, juce::KeyPress::insertKey, juce::KeyPress::F1Key, juce::KeyPress::F5Key, juce::KeyPress::F12Key })
        codes.push_back (code);

    for (const auto mods : { 0, (int) juce::ModifierKeys::shiftModifier, (int) juce::ModifierKeys::altModifier })
    {
        for (const auto code : codes)
        {
            pressKey (juce::KeyPress (code, juce::ModifierKeys (mods), 0));

            if (overlayOpen())
                pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        }
    }

    flushEvents();
    const auto frames = commandFrames();
    EXPECT_FALSE (frames.empty()); // the keys did reach the panel
    // none_of is true for an empty list, so this check means something only together with the one
    // above.
    EXPECT_TRUE (std::none_of (frames.begin(), frames.end(), ButtonFrames::drivesGrandMaster));
}

TEST_F (LivePanelKeys, PAndIOpenTheirOverlayAndEscapeClosesItSendingNothing)
{
    for (const auto opener : { 'p', 'i' })
    {
        SCOPED_TRACE (juce::String::charToString (opener));
        settle();
        pressKey (juce::KeyPress (opener));
        // An assertion that ends the test, because the keys below would send their frames if no
        // overlay were open.
        ASSERT_TRUE (overlayOpen());

        // While it is open, the panel's keys rest.
        for (const auto& c : keyCases)
            pressKey (c.key);

        pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (overlayOpen());
        flushEvents();
        EXPECT_TRUE (commandFrames().empty());
    }

    // Escape with nothing open is not the panel's key.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}
