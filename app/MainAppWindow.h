#pragma once

#include "ui/HoverTooltips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ConsoleMirror;
class OscServer;
class RemoteServer;

/**
    The main window: 320 x 480 at start, centred, resizable by its border from
    100 x 100 up to 8192 x 8192, with JUCE's own black title bar and minimise,
    maximise and close buttons. Its content is a ContentComp showing the live
    panel. The close button quits the application at once. It owns the
    tooltip window that shows the panel's button tooltips.

    Keys that reach the window itself (while nothing inside has the focus)
    are handed to its content, and so to the view it shows.
*/
class MainAppWindow final : public juce::DocumentWindow
{
public:
    /** Opens the window on the desktop; mirror must outlive the window. */
    explicit MainAppWindow (ConsoleMirror& mirror, RemoteServer* remote = nullptr, OscServer* osc = nullptr);

    /** Deletes the content before the window itself. */
    ~MainAppWindow() override;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    ConsoleMirror& mirror;
    RemoteServer* remote;
    OscServer* osc;
    // The buttons' tooltips (their titles and keys), shown on hover.
    std::unique_ptr<HoverTooltips> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
