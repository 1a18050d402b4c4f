#pragma once

#include "ChromeDriver.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

/**
    One headless Chromium driven through chromedriver: pages, elements found
    by CSS selector, touches, scripts, screenshots. Each call that fails
    returns false or nullopt and says why in getError().
*/
class BrowserSession final
{
public:
    using Device = ChromeDriver::Device;

    BrowserSession (ChromeDriver& driver, std::string sessionId);
    ~BrowserSession();

    const std::string& getError() const { return error; }

    bool navigate (const std::string& url);
    std::string getUrl();

    /** The element a CSS selector finds first (its WebDriver reference), or nullopt. */
    std::optional<std::string> find (const std::string& cssSelector);

    /** A finger on the element's centre for holdMs (0: a tap), then lifted. */
    bool touch (const std::string& element, int holdMs = 0);

    /** A finger down on the element, held for holdMs, slid to (dx, dy) CSS pixels from the centre, and lifted there. */
    bool touchAndSlide (const std::string& element, int holdMs, int dx, int dy);

    /** Types text into the element (an input). */
    bool type (const std::string& element, const std::string& text);

    /** A plain click, as a mouse or a keyboard would (the form's button). */
    bool click (const std::string& element);

    /** The accessible name the browser computes for the element. */
    std::optional<std::string> accessibleName (const std::string& element);

    /** Runs a script's body with the arguments; its return value. */
    std::optional<nlohmann::json> script (const std::string& body, const nlohmann::json& arguments = nlohmann::json::array());

    /** Waits up to timeoutMs for the script to return true. */
    bool waitFor (const std::string& condition, int timeoutMs, const nlohmann::json& arguments = nlohmann::json::array());

    /** The page as a PNG, in device pixels. */
    bool saveScreenshot (const juce::File& file);

    /** The browser's cookies for the page. */
    std::optional<nlohmann::json> cookies();

    /** Chromium's own network conditions: offline makes every new connection fail. */
    bool setOffline (bool offline);

private:
    std::optional<nlohmann::json> call (const std::string& method, const std::string& path, const nlohmann::json& body = nlohmann::json::object());
    bool pointerActions (const nlohmann::json& actions);

    ChromeDriver& driver;
    std::string id;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserSession)
};
