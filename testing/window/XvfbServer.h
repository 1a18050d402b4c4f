#pragma once

#include "process/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <string>

/**
    A private X server for one test: Xvfb with one 1600 x 1200 x 24 screen,
    no TCP listener, no reset when its last client leaves, on the first free
    display from :90 on (tests running side by side each get their own, and
    desktops keep the low numbers). Stopped by the destructor.
*/
class XvfbServer final
{
public:
    static constexpr int screenWidth = 1600;
    static constexpr int screenHeight = 1200;

    XvfbServer() = default;
    ~XvfbServer();

    /** Starts the server, its output in logPath, and waits until it takes
        connections; false (see getError()) if it did not.
    */
    bool start (const std::string& logPath, int timeoutMs = 30000);

    void stop();

    bool isRunning() { return server.isRunning(); }

    /** The display name for DISPLAY, e.g. ":3". */
    const std::string& getDisplayName() const { return displayName; }

    const std::string& getError() const { return error; }

private:
    static constexpr int firstDisplay = 90;
    static constexpr int lastDisplay = 199;

    bool startOn (int display, const std::string& logPath, std::chrono::steady_clock::time_point deadline);

    ChildProcess server;
    std::string displayName;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XvfbServer)
};
