#pragma once

#include "WindowTestFixture.h"
#include "browser/BrowserSession.h"
#include "browser/HttpExchange.h"
#include "remote/RemoteServer.h"
#include "ui/RemoteOverlayComponent.h"

#include <regex>

/**
    The fixture of the browser tests: the real Corvel window serving its
    panel (--remote) against the simulated console, and headless Chromium
    phones and tablets that pair with it and use the page, all inside the
    private network. A device pairs by the QR code the window shows: the
    test opens Phones and tablets with its key, reads the code from the
    window's pixels and opens the address it holds.

    What a page shows is read through scripts that look at the page as a
    person or a screen reader would: texts, accessible names, disabled
    controls.
*/
namespace RemoteTesting
{
using namespace WindowTesting;
using Device = ChromeDriver::Device;

constexpr int port = RemoteServer::defaultPort;
inline const juce::uint32 loopback = 0x7f000001u;
inline const std::string home = "http://127.0.0.1:" + std::to_string (port) + "/";

/** The grand master's hold and the lock's, as the page's style gives them, with room either side. */
constexpr int shortOfGmHoldMs = 150;
constexpr int pastGmHoldMs = 900;
constexpr int shortOfLockHoldMs = 450;
constexpr int pastLockHoldMs = 1500;

/** The tile of recall n (1 to 48), the command buttons and the status, as CSS selectors. */
inline std::string tile (int n)
{
    return "[data-recall=\"" + std::to_string (n) + "\"]";
}

inline std::string command (const std::string& name)
{
    return "[data-cmd=\"" + name + "\"]";
}

inline std::string master (const std::string& action)
{
    return "[data-gm=\"" + action + "\"]";
}

/** Scripts that read the page. */
namespace Page
{
    inline const std::string status = "return document.getElementById('status').textContent;";
    inline const std::string isPanel = "return document.body.classList.contains('panel');";
    inline const std::string isPairing = "return document.body.classList.contains('pairing');";
    inline const std::string isLive = "return document.body.classList.contains('panel') && !document.body.classList.contains('offline');";

    /** True once the live page shows recall n as active (or not). */
    inline std::string recallShows (int n, bool active)
    {
        return "const t = document.querySelector('" + tile (n) + "'); return t !== null && t.classList.contains('active') === "
               + (active ? "true" : "false") + " && !document.body.classList.contains('offline');";
    }
} // namespace Page

class RemoteTest : public WindowTest
{
protected:
    std::vector<std::string> corvelArguments() const override { return { "--remote", std::to_string (port) }; }

    void SetUp() override
    {
        WindowTest::SetUp();

        if (HasFatalFailure())
            return;

        browsers = std::make_unique<ChromeDriver> (folder.getChildFile ("browser"));
        ASSERT_TRUE (browsers->start()) << browsers->getError();
        ASSERT_TRUE (waitUntil ([]
            { return HttpExchange::send (loopback, port, {}, 2000).has_value(); }))
            << "Corvel does not serve on port " << port;
    }

    void TearDown() override
    {
        if (HasFailure())
            for (size_t i = 0; i < devices.size(); ++i)
                if (devices[i] != nullptr)
                    devices[i]->saveScreenshot (folder.getChildFile ("device-" + std::to_string (i + 1) + "-failure.png"));

        devices.clear();
        browsers = nullptr;
        WindowTest::TearDown();
    }

    /** A new browser of that shape, kept until the test ends; nullptr (and a failure) if it did not start. */
    BrowserSession* openDevice (Device shape)
    {
        auto browser = browsers->open (shape);
        EXPECT_NE (browser, nullptr) << browsers->getError();

        if (browser == nullptr)
            return nullptr;

        devices.push_back (std::move (browser));
        return devices.back().get();
    }

    //==============================================================================
    /** Where the overlay's parts are on the screen, with deviceRows rows of devices. */
    RemoteOverlayComponent::Layout overlayLayout (int deviceRows = 0)
    {
        const auto bounds = panel().getPanelBounds();
        auto layout = RemoteOverlayComponent::layoutFor (bounds.getWidth(), bounds.getHeight(), deviceRows);
        const auto offset = bounds.getPosition();

        for (auto* r : { &layout.title, &layout.address, &layout.nextAddress, &layout.qrCode, &layout.caption, &layout.code, &layout.viewOnly, &layout.devicesHeader, &layout.newCode, &layout.done })
            *r += offset;

        for (auto* list : { &layout.deviceNames, &layout.disconnectButtons, &layout.forgetButtons })
            for (auto& r : *list)
                r += offset;

        return layout;
    }

    /** Opens Phones and tablets with its key; true once the QR code shows. */
    bool openOverlay()
    {
        driver().focusWindow();
        driver().pressKey (XK_r);
        return readQrCode().has_value();
    }

    void closeOverlay()
    {
        driver().pressKey (XK_Escape);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    /** What the QR code in the window says, read from its pixels by zbarimg. */
    std::optional<std::string> readQrCode()
    {
        std::optional<std::string> text;
        waitUntil ([&]
            {
                const auto picture = folder.getChildFile ("qr.png");
                const auto image = driver().grab (overlayLayout().qrCode);
                juce::PNGImageFormat png;
                picture.deleteFile();

                if (juce::FileOutputStream out (picture); ! out.openedOk() || ! png.writeImageToStream (image, out))
                    return false;

                const auto read = ChildProcess::run ({ "/usr/bin/zbarimg", "--raw", "-q", picture.getFullPathName().toStdString() }, 10000);
                auto line = read.out.substr (0, read.out.find ('\n'));

                if (read.exitCode != 0 || line.rfind ("http://", 0) != 0)
                    return false;

                text = line;
                return true; });
        return text;
    }

    /** The pairing address the window's QR code holds (view only with the box ticked). */
    std::string pairingAddress (bool viewOnly = false)
    {
        EXPECT_TRUE (openOverlay()) << "Phones and tablets shows no QR code that zbarimg reads";

        if (viewOnly)
        {
            const auto before = readQrCode();
            driver().click (overlayLayout().viewOnly.getCentre());
            EXPECT_TRUE (waitUntil ([&]
                { return readQrCode() != before; }))
                << "ticking View only did not change the QR code";
        }

        return readQrCode().value_or ("");
    }

    /** A device paired by the window's QR code and showing the live panel; nullptr (and a failure) if not. */
    BrowserSession* pairedDevice (Device shape, bool viewOnly = false)
    {
        const auto address = pairingAddress (viewOnly);
        auto* device = openDevice (shape);
        const bool live = device != nullptr && device->navigate (address) && device->waitFor (Page::isLive, eventTimeoutMs);
        EXPECT_TRUE (live) << "the page at " << address << " did not come up live"
                           << (device != nullptr ? ": " + device->getError() : std::string());
        closeOverlay();
        return live ? device : nullptr;
    }

    /** Every command frame a touch on the selector sent (touched for holdMs),
        waiting generously for the first. */
    Frames framesOfTouch (BrowserSession& device, const std::string& selector, int holdMs = 0)
    {
        return touchAndCollect (device, selector, holdMs, eventTimeoutMs);
    }

    /** The frames of a touch that should send none: a frame it sent would be
        out well within quietMs after the finger lifts. */
    Frames framesOfQuietTouch (BrowserSession& device, const std::string& selector, int holdMs = 0)
    {
        return touchAndCollect (device, selector, holdMs, quietMs);
    }

    static constexpr int quietMs = 700;

    Frames touchAndCollect (BrowserSession& device, const std::string& selector, int holdMs, int waitMs)
    {
        const auto since = mark();
        const auto element = device.find (selector);
        EXPECT_TRUE (element.has_value()) << selector << " is not on the page: " << device.getError();

        if (! element)
            return {};

        EXPECT_TRUE (device.touch (*element, holdMs)) << device.getError();
        waitUntil ([&]
            { return ! commandFramesSince (since).empty(); },
            waitMs);
        std::this_thread::sleep_for (std::chrono::milliseconds (strayFrameWindowMs));
        return commandFramesSince (since);
    }

    std::string text (BrowserSession& device, const std::string& script)
    {
        const auto value = device.script (script);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    std::unique_ptr<ChromeDriver> browsers;
    std::vector<std::unique_ptr<BrowserSession>> devices;
};
} // namespace RemoteTesting
