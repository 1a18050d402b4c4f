#pragma once

#include "SuspendableApplication.h"
#include "link/LpNet.h"
#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "remote/OscServer.h"
#include "remote/RemoteServer.h"

#include <memory>

class MainAppWindow;

/**
    The Corvel application object.

    Holds the one console link and the one mirror of the console for the whole
    run: they are built with the application object, so the search for the
    console starts before any window exists, and they outlive the main window
    and every view that points to them. Beside them the web remote for phones
    and tablets, which serves nothing until asked (Phones and tablets in the
    window, or --remote at launch), and the OSC server (--osc), both on the
    one I/O thread of what Corvel serves; they go before the mirror.
    One instance may run per user and display: main() holds the lock (see
    DesktopPlatform::InstanceLock) before the framework starts, so the
    framework's own check, a lock shared by every user of the machine, is
    not asked for.
*/
class NewProjectApplication final : public SuspendableApplication
{
public:
    /** Builds the link, which starts searching the network at once; no window yet. */
    NewProjectApplication();

    /** Builds the link for the console at consoleHost:consolePort only: it
        never searches the network. No window yet. */
    NewProjectApplication (const juce::String& consoleHost, int consolePort);

    /** Deletes any window still held, then the remote, the mirror and the link. */
    ~NewProjectApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Draws every window factor times its size, whatever the desktop's
        scale (0: the desktop's scale holds). Call before initialise(). */
    void setWindowScale (double factor) noexcept { windowScale = factor; }

    /** Serve phones and tablets on port from the start (--remote); before initialise(). */
    void serveAtLaunch (int port) noexcept { launchPort = port; }

    /** The OSC port and networks (--osc, --osc-allow), and whether to serve OSC from the start. Before initialise(). */
    void configureOsc (bool serveAtStart, int port, std::vector<OscServer::Network> allowed);

    /** Opens the main window, and serves if serveAtLaunch() or configureOsc() asked for it:
        a port in use is said in one line and the run ends with status 1. */
    void initialise (const juce::String& commandLine) override;

    /** Deletes the main window; harmless when there is none. */
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Lets go of the console: the link stops searching and drops its connection. */
    void suspendApp() override;

    /** Starts a fresh search for the console unless one is running. */
    void resumeApp() override;

    /** The application's console link. */
    LpNet& getNet() noexcept { return net; }

    /** The application's mirror of the console, which every view shows. */
    ConsoleMirror& getMirror() noexcept { return mirror; }

    /** The web remote for phones and tablets, which the window's overlay shows. */
    RemoteServer& getRemoteServer() noexcept { return remote; }
    /** The OSC server, stopped unless started. */
    OscServer& getOscServer() noexcept { return osc; }

    /** The main window, or null before initialise() and after shutdown(). */
    MainAppWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    LpNet net;
    ConsoleMirror mirror { net };
    IoThread io;
    RemoteServer remote { mirror, io };
    int launchPort = -1;
    OscServer osc { mirror, io };
    bool oscAtStart = false;
    std::unique_ptr<MainAppWindow> mainWindow;
    double windowScale = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectApplication)
};
