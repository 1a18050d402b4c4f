#include "ChromeDriver.h"

#include "BrowserSession.h"
#include "HttpExchange.h"
#include "consoles/TestSocket.h"
#include "network/PrivateNetwork.h"
#include "network/TestNetwork.h"

#include <unistd.h>

namespace
{
constexpr int startTimeoutMs = 30000;
constexpr int commandTimeoutMs = 60000;

const juce::uint32 loopback = 0x7f000001u;

struct DeviceShape
{
    int width, height;
    double pixelRatio;
    const char* userAgent;
};

DeviceShape shapeOf (ChromeDriver::Device device)
{
    const auto* phoneAgent = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36";
    const auto* tabletAgent = "Mozilla/5.0 (Linux; Android 14; SM-X710) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

    switch (device)
    {
        case ChromeDriver::Device::phone:
            return { 390, 844, 3.0, phoneAgent };
        case ChromeDriver::Device::phoneLandscape:
            return { 844, 390, 3.0, phoneAgent };
        case ChromeDriver::Device::tablet:
            return { 820, 1180, 2.0, tabletAgent };
        case ChromeDriver::Device::tabletLandscape:
            return { 1180, 820, 2.0, tabletAgent };
    }

    return { 390, 844, 3.0, phoneAgent };
}

int freeLoopbackPort()
{
    TestSocket probe (TestSocket::Type::stream);
    return probe.isOpen() && probe.bind (loopback, 0) ? probe.getLocalPort() : -1;
}
} // namespace

ChromeDriver::ChromeDriver (const juce::File& outputFolder)
    : folder (outputFolder)
{
}

ChromeDriver::~ChromeDriver()
{
    process.stop();
}

bool ChromeDriver::start()
{
    if (const auto why = PrivateNetwork::whyNot(); ! why.empty())
    {
        error = "browsers run only inside the private network (scripts/in-netns.sh): " + why;
        return false;
    }

    for (const auto* program : { driverPath, browserPath })
    {
        if (! juce::File (program).existsAsFile())
        {
            error = std::string (program) + " is missing (scripts/install-deps.sh installs chromium and chromium-driver)";
            return false;
        }
    }

    port = freeLoopbackPort();

    if (port <= 0)
    {
        error = "no free loopback port for chromedriver";
        return false;
    }

    folder.createDirectory();
    const auto log = folder.getChildFile ("chromedriver.log").getFullPathName().toStdString();

    if (! process.start ({ driverPath, "--port=" + std::to_string (port) }, {}, log))
    {
        error = "chromedriver did not start: " + process.getError();
        return false;
    }

    const auto ready = TestNetwork::waitUntil ([this]
        {
            HttpExchange::Request request;
            request.target = "/status";
            const auto answer = HttpExchange::send (loopback, port, request, 2000);
            if (! answer || answer->status != 200)
                return false;

            const auto reply = nlohmann::json::parse (answer->body, nullptr, false);
            return reply.is_object() && reply.value ("/value/ready"_json_pointer, false); },
        startTimeoutMs,
        100);

    if (! ready)
    {
        error = "chromedriver was not ready within " + std::to_string (startTimeoutMs) + " ms; its log: " + process.readLog();
        return false;
    }

    return true;
}

std::unique_ptr<BrowserSession> ChromeDriver::open (Device device)
{
    const auto shape = shapeOf (device);
    const auto profile = folder.getChildFile ("profile-" + std::to_string (++sessions));
    profile.deleteRecursively();
    profile.createDirectory();

    nlohmann::json args = {
        "--headless=new",
        "--user-data-dir=" + profile.getFullPathName().toStdString(),
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-dev-shm-usage",
        "--no-first-run",
        "--no-default-browser-check",
        "--password-store=basic",
        "--window-size=" + std::to_string (shape.width) + "," + std::to_string (shape.height),
    };

    // Chromium's sandbox will not start as root (as in the test namespace).
    if (geteuid() == 0)
        args.push_back ("--no-sandbox");

    const nlohmann::json capabilities = {
        { "capabilities",
            { { "alwaysMatch",
                { { "browserName", "chrome" },
                    { "goog:chromeOptions",
                        { { "binary", browserPath },
                            { "args", args },
                            { "mobileEmulation",
                                { { "deviceMetrics", { { "width", shape.width }, { "height", shape.height }, { "pixelRatio", shape.pixelRatio }, { "touch", true } } },
                                    { "userAgent", shape.userAgent } } } } } } } } }
    };

    std::string why;
    const auto value = command ("POST", "/session", capabilities, why);

    if (! value || ! value->contains ("sessionId"))
    {
        error = "no browser session: " + why;
        return nullptr;
    }

    return std::make_unique<BrowserSession> (*this, (*value)["sessionId"].get<std::string>());
}

std::optional<nlohmann::json> ChromeDriver::command (const std::string& method, const std::string& path, const nlohmann::json& body, std::string& why)
{
    HttpExchange::Request request;
    request.method = method;
    request.target = path;
    request.headers["Content-Type"] = "application/json; charset=utf-8";

    if (method == "POST")
        request.body = body.dump();

    std::string sendError;
    const auto answer = HttpExchange::send (loopback, port, request, commandTimeoutMs, &sendError);

    if (! answer)
    {
        why = method + " " + path + ": " + sendError;
        return std::nullopt;
    }

    auto reply = nlohmann::json::parse (answer->body, nullptr, false);

    if (reply.is_discarded() || ! reply.is_object() || ! reply.contains ("value"))
    {
        why = method + " " + path + ": not a WebDriver answer (HTTP " + std::to_string (answer->status) + ")";
        return std::nullopt;
    }

    if (answer->status != 200)
    {
        const auto& value = reply["value"];
        why = method + " " + path + ": " + value.value ("error", std::string ("error")) + ": " + value.value ("message", std::string());
        return std::nullopt;
    }

    return reply["value"];
}
