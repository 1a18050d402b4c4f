#pragma once

#include "CorvelLauncher.h"
#include "WindowDriver.h"
#include "XvfbServer.h"
#include "process/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

/**
    The real Corvel executable on a private X server, for one test: refuses to
    run outside the private network, starts Xvfb and Corvel (whose
    single-instance lock is per display, so the test's own), and waits for
    Corvel's mapped window. The console is the test's business.
    Corvel is the Linux build unless a launcher says otherwise (Corvel.exe
    under Wine, say).

    Logs (Xvfb, Corvel) and screenshots go to the output folder given.

    @code
    CorvelSession corvel (juce::File ("/tmp/out"));
    ASSERT_TRUE (corvel.start()) << corvel.getError();
    auto& driver = corvel.getDriver();
    driver.click (driver.getPanel()->element (LivePanelLayout::stopButton).getCentre());
    corvel.shoot ("after-stop");
    @endcode
*/
class CorvelSession final
{
public:
    explicit CorvelSession (const juce::File& outputFolder, CorvelLauncher howToStart = CorvelLauncher::native());
    ~CorvelSession();

    /** Everything up to Corvel's mapped window, Corvel started with these
        arguments; false (see getError()) if any step failed.
    */
    bool start (const std::vector<std::string>& corvelArguments = {});

    const std::string& getError() const { return error; }

    /** Starts one more Corvel on the same display (output in the named log). */
    bool startCorvel (ChildProcess& process, const std::string& logName, const std::vector<std::string>& corvelArguments = {});

    /** The Corvel started by start(). */
    ChildProcess& getCorvel() { return corvel; }

    /** What Corvel has printed so far. */
    std::string getCorvelOutput() const { return corvel.readLog(); }

    WindowDriver& getDriver() { return *driver; }

    const XvfbServer& getServer() const { return xvfb; }

    const juce::File& getOutputFolder() const { return folder; }

    /** Saves the window as the next numbered screenshot NN-name.png; returns the file. */
    juce::File shoot (const std::string& name);

private:
    juce::File folder;
    CorvelLauncher launcher;
    XvfbServer xvfb;
    std::unique_ptr<WindowDriver> driver;
    ChildProcess corvel;
    int shots = 0;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelSession)
};
