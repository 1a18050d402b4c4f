#include "CommandLine.h"
#include "ConsoleListing.h"
#include "CorvelVersion.h"
#include "DesktopPlatform.h"
#include "HeadlessServer.h"
#include "NewProjectApplication.h"

#include <iostream>
#include <string>
#include <vector>

namespace
{
// Read by the creation hook, which the framework calls without arguments.
juce::String consoleHost;
int consolePort = 0;
double windowScale = 0.0;
int remotePort = CommandLine::noRemote;
bool oscAtStart = false;
int oscPort = 0;
std::vector<OscServer::Network> oscAllowed;
} // namespace

// The framework creates the application object through this hook.
static juce::JUCEApplicationBase* juce_CreateApplication()
{
    auto* app = consoleHost.isEmpty() ? new NewProjectApplication() : new NewProjectApplication (consoleHost, consolePort);
    app->setWindowScale (windowScale);
    app->serveAtLaunch (remotePort);
    app->configureOsc (oscAtStart, oscPort, oscAllowed);
    return app;
}

int main (int argc, char* argv[])
{
    // Everything that must work without a display is answered before the
    // window system starts.
    const auto arguments = DesktopPlatform::getArguments (argc, argv);
    std::vector<const char*> argumentPointers;

    for (const auto& argument : arguments)
        argumentPointers.push_back (argument.c_str());

    const auto commandLine = CommandLine::parse ((int) argumentPointers.size(), argumentPointers.data());

    if (! commandLine.shouldRun())
    {
        DesktopPlatform::attachToStartingTerminal();
        std::cout << commandLine.getOutput() << std::flush;
        std::cerr << commandLine.getError() << std::flush;
        return commandLine.getExitCode();
    }

    if (commandLine.shouldListConsoles())
    {
        DesktopPlatform::attachToStartingTerminal();
        return ConsoleListing::run();
    }

    if (commandLine.shouldServeHeadless())
        return HeadlessServer::run (commandLine.getRemotePort(),
            commandLine.getConsoleHost(),
            commandLine.getConsolePort(),
            { commandLine.shouldServeOsc(), commandLine.getOscPort(), commandLine.getOscAllowed() });

    if (const auto problem = DesktopPlatform::findDisplayProblem(); ! problem.empty())
    {
        std::cerr << juce::String (CorvelVersion::appName).toLowerCase() << ": " << problem << std::endl;
        return 1;
    }

    // Held until the process ends: one Corvel per user and display.
    static const DesktopPlatform::InstanceLock instanceLock;

    if (instanceLock.isHeldElsewhere())
    {
        DesktopPlatform::attachToStartingTerminal();
        std::cerr << juce::String (CorvelVersion::appName).toLowerCase() << ": Corvel is already running for this user on "
                  << instanceLock.getScope() << "; this one ends" << std::endl;
        return CommandLine::alreadyRunningExitCode;
    }

    consoleHost = commandLine.getConsoleHost();
    consolePort = commandLine.getConsolePort();
    windowScale = commandLine.getScale();
    remotePort = commandLine.getRemotePort();
    oscAtStart = commandLine.shouldServeOsc();
    oscPort = commandLine.getOscPort();
    oscAllowed = commandLine.getOscAllowed();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return DesktopPlatform::runApplication (argc, argv);
}
