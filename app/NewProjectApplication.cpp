#include "NewProjectApplication.h"

#include "CorvelVersion.h"
#include "MainAppWindow.h"

#include <iostream>

NewProjectApplication::NewProjectApplication() = default;

NewProjectApplication::NewProjectApplication (const juce::String& consoleHost, int consolePort)
    : net (consoleHost, consolePort)
{
}

NewProjectApplication::~NewProjectApplication()
{
    // The window and its views point at the mirror, so they must go first.
    mainWindow = nullptr;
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
    return false;
}

void NewProjectApplication::configureOsc (bool serveAtStart, int port, std::vector<OscServer::Network> allowed)
{
    oscAtStart = serveAtStart;
    osc.configure (port, std::move (allowed));
}

void NewProjectApplication::initialise (const juce::String&)
{
    if (oscAtStart)
    {
        const auto result = osc.startConfigured();

        if (result.failed())
        {
            std::cerr << getApplicationName().toLowerCase() << ": OSC " << result.getErrorMessage() << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
    }

    mainWindow = std::make_unique<MainAppWindow> (mirror);
}

void NewProjectApplication::shutdown()
{
    // reset() clears the pointer before it deletes the window.
    mainWindow.reset();
}

void NewProjectApplication::anotherInstanceStarted (const juce::String&)
{
}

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
