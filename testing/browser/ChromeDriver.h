#pragma once

#include "process/ChildProcess.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

class BrowserSession;

/**
    Debian's chromedriver, started by a test on a loopback port of its own,
    speaking W3C WebDriver (JSON over HTTP). It refuses to run outside the
    private network: the browsers it starts must reach nothing but the test's
    own hosts. Each session is one headless Chromium with a fresh profile and
    background networking off, in a phone's or a tablet's touch viewport.

    @code
    ChromeDriver driver (outputFolder);
    ASSERT_TRUE (driver.start()) << driver.getError();
    auto phone = driver.open (ChromeDriver::Device::phone);
    ASSERT_NE (phone, nullptr) << driver.getError();
    phone->navigate ("http://127.0.0.1:6470/");
    @endcode
*/
class ChromeDriver final
{
public:
    static constexpr const char* driverPath = "/usr/bin/chromedriver";
    static constexpr const char* browserPath = "/usr/bin/chromium";

    /** Logs (the driver's, each browser's) and profiles go to outputFolder. */
    explicit ChromeDriver (const juce::File& outputFolder);
    ~ChromeDriver();

    /** Starts chromedriver and waits until it is ready; false (see getError()) if not. */
    bool start();

    const std::string& getError() const { return error; }

    /** Which device a session pretends to be. */
    enum class Device
    {
        phone, // 390 x 844 at 3 device pixels per CSS pixel, touch
        phoneLandscape, // the same phone on its side
        tablet, // 820 x 1180 at 2, touch
        tabletLandscape
    };

    /** A new browser; nullptr (see getError()) if it did not start. */
    std::unique_ptr<BrowserSession> open (Device device);

    /** One WebDriver command: the answer's "value", or nullopt (and why, in error). */
    std::optional<nlohmann::json> command (const std::string& method, const std::string& path, const nlohmann::json& body, std::string& why);

private:
    juce::File folder;
    ChildProcess process;
    int port = 0;
    int sessions = 0;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromeDriver)
};
