#include "BrowserSession.h"

#include "network/TestNetwork.h"

#include <thread>

namespace
{
// How WebDriver marks an element reference in JSON.
const std::string elementKey = "element-6066-11e4-a52e-4f735466cecf";

nlohmann::json elementArgument (const std::string& element)
{
    return { { elementKey, element } };
}
} // namespace

BrowserSession::BrowserSession (ChromeDriver& driverToUse, std::string sessionId)
    : driver (driverToUse),
      id (std::move (sessionId))
{
}

BrowserSession::~BrowserSession()
{
    std::string ignored;
    driver.command ("DELETE", "/session/" + id, {}, ignored);
}

std::optional<nlohmann::json> BrowserSession::call (const std::string& method, const std::string& path, const nlohmann::json& body)
{
    error.clear();
    return driver.command (method, "/session/" + id + path, body, error);
}

bool BrowserSession::navigate (const std::string& url)
{
    return call ("POST", "/url", { { "url", url } }).has_value();
}

std::string BrowserSession::getUrl()
{
    const auto value = call ("GET", "/url");
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> BrowserSession::find (const std::string& cssSelector)
{
    const auto value = call ("POST", "/element", { { "using", "css selector" }, { "value", cssSelector } });

    if (! value || ! value->contains (elementKey))
        return std::nullopt;

    return (*value)[elementKey].get<std::string>();
}

bool BrowserSession::pointerActions (const nlohmann::json& actions)
{
    const nlohmann::json body = {
        { "actions", nlohmann::json::array ({ { { "type", "pointer" }, { "id", "finger" }, { "parameters", { { "pointerType", "touch" } } }, { "actions", actions } } }) }
    };

    const bool done = call ("POST", "/actions", body).has_value();
    const auto keptError = error;
    call ("DELETE", "/actions"); // lifts whatever is still down
    error = keptError;
    return done;
}

bool BrowserSession::touch (const std::string& element, int holdMs)
{
    return pointerActions ({
        { { "type", "pointerMove" }, { "duration", 0 }, { "origin", elementArgument (element) }, { "x", 0 }, { "y", 0 } },
        { { "type", "pointerDown" }, { "button", 0 } },
        { { "type", "pause" }, { "duration", holdMs } },
        { { "type", "pointerUp" }, { "button", 0 } },
    });
}

bool BrowserSession::touchAndSlide (const std::string& element, int holdMs, int dx, int dy)
{
    return pointerActions ({
        { { "type", "pointerMove" }, { "duration", 0 }, { "origin", elementArgument (element) }, { "x", 0 }, { "y", 0 } },
        { { "type", "pointerDown" }, { "button", 0 } },
        { { "type", "pause" }, { "duration", holdMs } },
        { { "type", "pointerMove" }, { "duration", 50 }, { "origin", elementArgument (element) }, { "x", dx }, { "y", dy } },
        { { "type", "pointerUp" }, { "button", 0 } },
    });
}

bool BrowserSession::type (const std::string& element, const std::string& text)
{
    return call ("POST", "/element/" + element + "/value", { { "text", text } }).has_value();
}

bool BrowserSession::click (const std::string& element)
{
    return call ("POST", "/element/" + element + "/click").has_value();
}

std::optional<std::string> BrowserSession::accessibleName (const std::string& element)
{
    const auto value = call ("GET", "/element/" + element + "/computedlabel");

    if (! value || ! value->is_string())
        return std::nullopt;

    return value->get<std::string>();
}

std::optional<nlohmann::json> BrowserSession::script (const std::string& body, const nlohmann::json& arguments)
{
    return call ("POST", "/execute/sync", { { "script", body }, { "args", arguments } });
}

bool BrowserSession::waitFor (const std::string& condition, int timeoutMs, const nlohmann::json& arguments)
{
    return TestNetwork::waitUntil ([&]
        {
            const auto value = script (condition, arguments);
            return value && value->is_boolean() && value->get<bool>(); },
        timeoutMs,
        50);
}

bool BrowserSession::saveScreenshot (const juce::File& file)
{
    const auto value = call ("GET", "/screenshot");

    if (! value || ! value->is_string())
        return false;

    juce::MemoryOutputStream png;

    if (! juce::Base64::convertFromBase64 (png, value->get<std::string>()))
    {
        error = "the screenshot was not base64";
        return false;
    }

    file.deleteFile();
    return file.replaceWithData (png.getData(), png.getDataSize());
}

std::optional<nlohmann::json> BrowserSession::cookies()
{
    return call ("GET", "/cookie");
}

bool BrowserSession::setOffline (bool offline)
{
    const nlohmann::json conditions = { { "network_conditions", { { "offline", offline }, { "latency", 0 }, { "download_throughput", -1 }, { "upload_throughput", -1 } } } };
    return call ("POST", "/chromium/network_conditions", conditions).has_value();
}
