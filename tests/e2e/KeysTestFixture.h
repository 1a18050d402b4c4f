#pragma once

#include "WindowTestFixture.h"

#include "ui/PanelKeys.h"

/**
    The fixture of the operator's keyboard tests: Corvel connected, the
    pointer parked off every button and the window focused; each key's frames
    told apart from the next by a fence key. The keys of the panel and the
    frames they send are written here once, for every window that runs them.
*/
namespace WindowTesting
{
inline Frame recallFrame (int recall) { return WireFrames::make (WireFrames::recall, recall); }

inline const Frame tapFrame = WireFrames::make (WireFrames::tap);

/** A key, pressed with these modifiers, and every frame it must send. */
struct KeyCase
{
    std::string what;
    WindowDriver::KeySymbol key;
    int modifiers;
    Frames expected;
};

/** The keys of the twelve tiles, left to right and top to bottom, from the panel's key table
    (a Latin-1 character's X key symbol is the character). */
inline const std::vector<WindowDriver::KeySymbol> tileKeys = []
{
    std::vector<WindowDriver::KeySymbol> keys;

    for (const auto& binding : PanelKeys::getBindings())
        if (binding.action == PanelKeys::Action::recallTile)
            keys.push_back ((WindowDriver::KeySymbol) binding.key.getKeyCode());

    return keys;
}();

class KeysTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();

        if (HasFatalFailure())
            return;

        waitForFirstRefresh();
        parkPointer();
        driver().focusWindow();
    }

    /** Keeps the pointer off every button, so no hover look changes what the panel shows. */
    void parkPointer() { driver().moveTo (panel().getPanelBounds().getTopLeft() + juce::Point<int> (2, 2)); }

    /** Presses the key, then a fence key, and returns every command frame
        sent from the key on up to the fence's frame. The link sends in order,
        so nothing the key caused can come after the fence.
    */
    Frames framesOfKey (WindowDriver::KeySymbol key, int modifiers = WindowDriver::noModifiers)
    {
        const auto since = mark();
        EXPECT_TRUE (driver().pressKey (key, modifiers)) << "the key is not on the keyboard";

        // T sends the tap fence's own frame, so Space's stop fences it instead.
        return key == XK_t ? framesUpToFence (since, XK_space, stopFrame) : framesUpToFence (since);
    }

    /** Presses the fence key (T, tap, by default) and returns the frames since the mark up to its frame. */
    Frames framesUpToFence (size_t since, WindowDriver::KeySymbol fenceKey = XK_t, const Frame& fenceFrame = tapFrame)
    {
        EXPECT_TRUE (driver().pressKey (fenceKey));

        EXPECT_TRUE (waitUntil ([&]
            {
                const auto frames = commandFramesSince (since);
                return std::find (frames.begin(), frames.end(), fenceFrame) != frames.end(); }))
            << "the fence's frame never arrived";

        auto frames = commandFramesSince (since);
        const auto fence = std::find (frames.begin(), frames.end(), fenceFrame);
        frames.erase (fence, frames.end());
        return frames;
    }

    void expectKeys (const std::vector<KeyCase>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (framesOfKey (c.key, c.modifiers), c.expected);
        }
    }

    std::vector<KeyCase> tileCases (int bank)
    {
        std::vector<KeyCase> cases;

        const auto tiles = (int) tileKeys.size();

        for (int tile = 0; tile < tiles; ++tile)
            cases.push_back ({ "key of tile " + std::to_string (tile + 1) + ", bank " + std::to_string (bank + 1),
                tileKeys[tile],
                WindowDriver::noModifiers,
                { recallFrame (bank * tiles + tile) } });

        return cases;
    }

    /** Every key of the panel, alone and with Ctrl, sends exactly its frames
        (or none), in bank Func and, after F, in bank Shift.
    */
    void expectEveryKeyToSendExactlyItsFrames()
    {
        const auto ctrl = WindowDriver::control;
        const auto none = WindowDriver::noModifiers;

        expectKeys (tileCases (0));

        expectKeys ({
            { "Space", XK_space, none, { stopFrame } },
            { "Left", XK_Left, none, { WireFrames::make (WireFrames::sequence, 0, 1) } },
            { "Right", XK_Right, none, { WireFrames::make (WireFrames::sequence, 0, 3) } },
            { "B", XK_b, none, { WireFrames::make (WireFrames::sequence, 0, 2) } },
            { "S", XK_s, none, { WireFrames::make (WireFrames::sequence, 0, 4) } },
            { "T", XK_t, none, { tapFrame } },
            { "Ctrl+Up", XK_Up, ctrl, { WireFrames::make (WireFrames::gmLevel, 8192) } },
            { "Ctrl+Page Up", XK_Page_Up, ctrl, { WireFrames::make (WireFrames::gmFade, 3) } },
            { "Ctrl+Page Down", XK_Page_Down, ctrl, { WireFrames::make (WireFrames::gmFade, -3) } },
            { "Ctrl+Down", XK_Down, ctrl, { WireFrames::make (WireFrames::gmLevel, 0) } },
            // Without Ctrl, nothing may reach the grand master.
            { "Up", XK_Up, none, {} },
            { "Page Up", XK_Page_Up, none, {} },
            { "Page Down", XK_Page_Down, none, {} },
            { "Down", XK_Down, none, {} },
            // Ctrl does not turn a sequence key into another command.
            { "Ctrl+Left", XK_Left, ctrl, {} },
            { "Ctrl+B", XK_b, ctrl, {} },
        });

        // F steps to bank Shift: a refresh of recalls 13-24 and no command.
        const auto since = mark();
        EXPECT_EQ (framesOfKey (XK_f), Frames {}) << "F sent a command";
        expectRefresh (since, 12, 23);

        expectKeys (tileCases (1));
    }
};
} // namespace WindowTesting
