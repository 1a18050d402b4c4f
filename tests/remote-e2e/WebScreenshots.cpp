// corvel-web-screenshots OUTPUT_DIR: pictures of Corvel's page for the
// documentation (web-phone, web-phone-landscape, web-tablet and
// window-phones-and-tablets, as PNG). Corvel serves its panel (--remote) on a
// private X server against the simulated console; headless Chromium, as a
// phone and a tablet, pairs by the QR code the window shows. Run it inside
// scripts/in-netns.sh.

#include "ConsoleEvents.h"
#include "browser/BrowserSession.h"
#include "network/TestNetwork.h"
#include "remote/RemoteServer.h"
#include "ui/RemoteOverlayComponent.h"
#include "window/CorvelSession.h"

#include <iostream>
#include <thread>

namespace
{
constexpr int timeoutMs = 30000;

bool waitUntil (const std::function<bool()>& condition)
{
    return TestNetwork::waitUntil (condition, timeoutMs, 50);
}

class Shooter
{
public:
    Shooter (const juce::File& outputFolder, const juce::File& workFolder)
        : out (outputFolder), work (workFolder), session (workFolder), browsers (workFolder.getChildFile ("browser"))
    {
    }

    bool run()
    {
        if (! console.start())
            return fail ("the console did not start: " + console.getError());

        if (! session.start ({ "--remote", std::to_string (RemoteServer::defaultPort) }))
            return fail (session.getError());

        if (! browsers.start())
            return fail (browsers.getError());

        if (! console.waitForEvent (ConsoleProcess::event ("connected"), timeoutMs))
            return fail ("Corvel did not connect to the console");

        for (const auto* line : { "page 3", "on 1", "on 6", "on 21" })
            console.desk (line);

        auto& driver = session.getDriver();
        driver.focusWindow();
        driver.pressKey (XK_r);

        const auto address = readQrCode();

        if (address.empty())
            return fail ("no QR code that zbarimg reads in Phones and tablets");

        const struct
        {
            ChromeDriver::Device device;
            const char* name;
        } shots[] = {
            { ChromeDriver::Device::phone, "web-phone" },
            { ChromeDriver::Device::phoneLandscape, "web-phone-landscape" },
            { ChromeDriver::Device::tablet, "web-tablet" },
        };

        std::vector<std::unique_ptr<BrowserSession>> devices;

        for (const auto& shot : shots)
        {
            auto device = browsers.open (shot.device);

            if (device == nullptr || ! device->navigate (address)
                || ! device->waitFor ("const t = document.querySelector('[data-recall=\"6\"]'); return t !== null && t.classList.contains('active');", timeoutMs))
                return fail (std::string ("the ") + shot.name + " page did not come up live");

            std::this_thread::sleep_for (std::chrono::milliseconds (500));

            if (! device->saveScreenshot (out.getChildFile (std::string (shot.name) + ".png")))
                return fail (device->getError());

            devices.push_back (std::move (device));
        }

        // The overlay with its devices listed.
        std::this_thread::sleep_for (std::chrono::milliseconds (800));

        if (! driver.saveScreenshot (out.getChildFile ("window-phones-and-tablets.png")))
            return fail ("no screenshot of the window");

        devices.clear();
        driver.pressKey (XK_Escape);
        driver.clickCloseButton();
        return session.getCorvel().waitForExit (timeoutMs).has_value() || fail ("Corvel did not quit");
    }

private:
    std::string readQrCode()
    {
        std::string text;
        waitUntil ([&]
            {
                const auto panel = session.getDriver().getPanel();

                if (! panel)
                    return false;

                const auto bounds = panel->getPanelBounds();
                const auto qr = RemoteOverlayComponent::layoutFor (bounds.getWidth(), bounds.getHeight(), 0).qrCode + bounds.getPosition();
                const auto picture = work.getChildFile ("qr.png");
                picture.deleteFile();
                juce::PNGImageFormat png;

                if (juce::FileOutputStream stream (picture); ! stream.openedOk() || ! png.writeImageToStream (session.getDriver().grab (qr), stream))
                    return false;

                const auto read = ChildProcess::run ({ "/usr/bin/zbarimg", "--raw", "-q", picture.getFullPathName().toStdString() }, 10000);
                text = read.out.substr (0, read.out.find ('\n'));
                return read.exitCode == 0 && text.rfind ("http://", 0) == 0; });
        return text.rfind ("http://", 0) == 0 ? text : std::string();
    }

    bool fail (const std::string& why)
    {
        std::cerr << "corvel-web-screenshots: " << why << "\n";
        return false;
    }

    juce::File out, work;
    ConsoleProcess console;
    CorvelSession session;
    ChromeDriver browsers;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvel-web-screenshots OUTPUT_DIR\n";
        return 2;
    }

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corvel-web-screenshots");
    work.deleteRecursively();
    work.createDirectory();
    out.createDirectory();

    Shooter shooter (out, work);
    return shooter.run() ? 0 : 1;
}
