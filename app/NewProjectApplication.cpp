#include "NewProjectApplication.h"

#include "CorvelVersion.h"
#include "DesktopPlatform.h"
#include "MainAppWindow.h"

#include <iostream>

NewProjectApplication::NewProjectApplication() = default;

NewProjectApplication::NewProjectApplication (const juce::String& consoleHost, int consolePort)
    : net (consoleHost, consolePort)
{
}

NewProjectApplication::~NewProjectApplication()
{
    // The window and its views point at the remote and the mirror, so they must go first.
    mainWindow = nullptr;
    remote.stop();
}

const juce::String NewProjectApplication::getApplicationName()
{
    return CorvelVersion::appName;
}

const juce::String NewProjectApplication::getApplicationVersion()
{
    return CorvelVersion::appVersion;
}

bool NewProjectApplication::moreThanOneInstanceAllowed()
{
    // main() holds a lock of its own, per user and display.
    return true;
}

void NewProjectApplication::configureOsc (bool serveAtStart, int port, std::vector<OscServer::Network> allowed)
{
    oscAtStart = serveAtStart;
    osc.configure (port, std::move (allowed));
}

void NewProjectApplication::initialise (const juce::String&)
{
    // The global factor multiplies the display's own scale.
    if (windowScale > 0.0)
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* display = desktop.getDisplays().getPrimaryDisplay();
        const auto displayScale = display != nullptr && display->scale > 0.0 ? display->scale / desktop.getGlobalScaleFactor() : 1.0;
        desktop.setGlobalScaleFactor ((float) (windowScale / displayScale));
    }

    const auto name = juce::String (CorvelVersion::appName).toLowerCase();

    if (launchPort >= 0)
    {
        if (const auto result = remote.start (launchPort); result.failed())
        {
            DesktopPlatform::attachToStartingTerminal();
            std::cerr << name << ": " << result.getErrorMessage() << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
    }

    if (oscAtStart)
    {
        if (const auto result = osc.startConfigured(); result.failed())
        {
            DesktopPlatform::attachToStartingTerminal();
            std::cerr << name << ": OSC " << result.getErrorMessage() << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
    }

    mainWindow = std::make_unique<MainAppWindow> (mirror, &remote, &osc);
}

void NewProjectApplication::shutdown()
{
    // reset() clears the pointer before it deletes the window.
    mainWindow.reset();
    remote.stop();
    osc.stop();
}

void NewProjectApplication::anotherInstanceStarted (const juce::String&)
{
}

// The main window's close button ends up here as well, so both ways of quitting share one path.
void NewProjectApplication::systemRequestedQuit()
{
    quit();
}

void NewProjectApplication::suspendApp()
{
    net.disconnect (false);
}

void NewProjectApplication::resumeApp()
{
    net.connect();
}
