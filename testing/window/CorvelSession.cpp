#include "CorvelSession.h"

#include "TestIsolation.h"

CorvelSession::CorvelSession (const juce::File& outputFolder, CorvelLauncher howToStart)
    : folder (outputFolder),
      launcher (std::move (howToStart))
{
}

CorvelSession::~CorvelSession()
{
    // Clients go before their server: if Xvfb ended first, closing the driver's connection could
    // hit Xlib's fatal I/O error handling, which exits the process.
    corvel.stop();
    driver = nullptr;
    xvfb.stop();
}

bool CorvelSession::start (const std::vector<std::string>& corvelArguments)
{
    error = TestIsolation::whyNotPrivateNetwork();

    if (! error.empty())
        return false;

    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName().toStdString();
        return false;
    }

    if (! xvfb.start (folder.getChildFile ("xvfb.log").getFullPathName().toStdString()))
    {
        error = xvfb.getError();
        return false;
    }

    driver = std::make_unique<WindowDriver> (xvfb.getDisplayName());

    if (! driver->isConnected())
    {
        error = "cannot connect to the X server on " + xvfb.getDisplayName() + (xvfb.isRunning() ? "" : " (it has ended)");
        return false;
    }

    if (! startCorvel (corvel, "corvel.log", corvelArguments))
        return false;

    if (! driver->waitForWindow())
    {
        error = "no mapped window titled " + std::string (WindowDriver::corvelTitle) + " appeared";
        return false;
    }

    return true;
}

bool CorvelSession::startCorvel (ChildProcess& process, const std::string& logName, const std::vector<std::string>& corvelArguments)
{
    const auto log = folder.getChildFile (logName);
    log.deleteFile();

    auto command = launcher.command;
    command.insert (command.end(), corvelArguments.begin(), corvelArguments.end());

    auto environment = launcher.environment;
    // Set last, so this display replaces any DISPLAY the launcher supplies.
    environment["DISPLAY"] = xvfb.getDisplayName();

    if (! process.start (command, environment, log.getFullPathName().toStdString()))
    {
        error = "cannot start Corvel: " + process.getError();
        return false;
    }

    return true;
}

juce::File CorvelSession::shoot (const std::string& name)
{
    // The counter goes up before use, so the first shot named "after-stop" becomes
    // 01-after-stop.png.
    const auto file = folder.getChildFile (juce::String (++shots).paddedLeft ('0', 2) + "-" + name + ".png");

    if (driver != nullptr)
        driver->saveScreenshot (file);

    return file;
}
