// corvel-screenshots OUTPUT_DIR: pictures of the real Corvel window for the
// documentation (window-portrait, -landscape, -wide, -tooltip, -page-picker, -about,
// -console-list, -console-list-wide and -two-consoles, and at twice the size,
// as a HiDPI desktop shows it, -portrait-2x and -focus-2x, as PNG). Corvel runs on a
// private X server against two simulated consoles, which a fake poll
// responder announces together, and is driven through XTest. Run it inside
// scripts/in-netns.sh.

#include "ConsoleEvents.h"
#include "consoles/PollResponder.h"
#include "network/TestNetwork.h"
#include "window/CorvelSession.h"
#include "wire/WireFrames.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
namespace Layout = LivePanelLayout;

// Bounds each single wait, not the whole run.
constexpr int timeoutMs = 30000;
constexpr int pollMs = 50;

bool waitUntil (const std::function<bool()>& condition)
{
    return TestNetwork::waitUntil (condition, timeoutMs, pollMs);
}

class Shooter
{
public:
    Shooter (const juce::File& outputFolder, const juce::File& workFolder)
        : out (outputFolder), work (workFolder), session (std::make_unique<CorvelSession> (workFolder))
    {
    }

    bool run()
    {
        for (auto* c : { &console, &otherConsole })
            if (! c->start ({ "--udp-port", "0" }))
                return fail ("a console did not start: " + c->getError());

        if (! responder.isOpen())
            return fail ("the poll responder did not open");

        responder.setReplies ({ WireFrames::discoveryReply (0x7f000001u, console.getTcpPort()),
            WireFrames::discoveryReply (0x7f000001u, otherConsole.getTcpPort()) });

        if (! session->start())
            return fail (session->getError());

        auto& driver = session->getDriver();

        if (! place ({ 40, 40, 320, 480 }) || ! waitForRecallQueries (0, 12))
            return fail ("Corvel did not connect to the console");

        // Fire two recalls; choosing page 1 in the picker then shows them active.
        driver.click (panel().recallButton (0).getCentre());
        driver.click (panel().recallButton (5).getCentre());
        clickAndSettle (panel().element (Layout::pageButton).getCentre());

        if (! shoot ("page-picker"))
            return false;

        const auto since = ConsoleEvents::mark (console);
        driver.click (panel().pageCell (0).getCentre());

        if (! waitForRecallQueries (since, 12))
            return fail ("no refresh after choosing page 1");

        settle();

        if (! shoot ("portrait") || ! place ({ 40, 40, 480, 320 }) || ! shoot ("landscape"))
            return false;

        const auto beforeWide = ConsoleEvents::mark (console);

        if (! place ({ 40, 40, 1024, 768 }) || ! waitForRecallQueries (beforeWide, 48))
            return fail ("no refresh of all recalls in the wide layout");

        settle();

        if (! shoot ("wide") || ! place ({ 40, 40, 320, 480 }) || ! showTooltip() || ! shoot ("tooltip"))
            return false;

        driver.moveTo (panel().getPanelBounds().getTopLeft() + juce::Point<int> (2, 2));
        settle();

        clickAndSettle (panel().element (Layout::infoButton).getCentre());

        if (! shoot ("about"))
            return false;

        driver.pressKey (XK_Escape);
        settle();

        if (! shootConsoleList())
            return false;

        driver.clickCloseButton();

        if (! session->getCorvel().waitForExit (timeoutMs))
            return fail ("Corvel did not quit");

        return shootHiDpi();
    }

private:
    PanelGeometry panel() { return session->getDriver().getPanel().value_or (PanelGeometry ({})); }

    // Counts queries, not different recalls, so a recall asked for twice counts twice.
    bool waitForRecallQueries (size_t since, size_t count)
    {
        return waitUntil ([&]
            { return ConsoleEvents::recallQueriesSince (console, since).size() >= count; });
    }

    /** The portrait window as a desktop that sets GDK_SCALE=2 shows it on a
        HiDPI screen, and the ring on the second tile after four Tabs (the
        page button, the info button, the first tile, the second). */
    bool shootHiDpi()
    {
        auto launcher = CorvelLauncher::native();
        launcher.environment["GDK_SCALE"] = "2";
        session = std::make_unique<CorvelSession> (work.getChildFile ("hidpi"), launcher);
        const auto since = ConsoleEvents::mark (console);

        if (! session->start())
            return fail (session->getError());

        if (! waitForRecallQueries (since, 12))
            return fail ("Corvel at twice the size did not connect to the console");

        settle();

        if (! shoot ("portrait-2x"))
            return false;

        auto& driver = session->getDriver();
        driver.focusWindow();

        for (int tab = 0; tab < 4; ++tab)
            driver.pressKey (XK_Tab);

        settle();
        return shoot ("focus-2x");
    }

    /** Waits until the window's picture stops changing. */
    void settle()
    {
        auto& driver = session->getDriver();
        auto last = driver.areaHash (panel().getWindowBounds());

        waitUntil ([&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                const auto now = driver.areaHash (panel().getWindowBounds());
                const bool same = now == last;
                last = now;
                return same; });
    }

    /** Clicks, waits for the window to show the effect, then for it to settle. */
    void clickAndSettle (juce::Point<int> where)
    {
        auto& driver = session->getDriver();
        const auto before = driver.areaHash (panel().getWindowBounds());
        driver.click (where);
        waitUntil ([&]
            { return driver.areaHash (panel().getWindowBounds()) != before; });
        settle();
    }

    /** Rests the pointer on the grand master's full-on key until its
        tooltip (which names the key) shows beside it.
    */
    bool showTooltip()
    {
        auto& driver = session->getDriver();
        const auto button = panel().element (Layout::gmFullOnButton);
        const auto beside = juce::Rectangle<int>::leftTopRightBottom (button.getRight() + 2, button.getY(), panel().getPanelBounds().getRight(), button.getBottom() + 30);
        const auto before = driver.areaHash (beside);

        driver.moveTo (button.getCentre());

        if (! waitUntil ([&]
                { return driver.areaHash (beside) != before; }))
            return fail ("no tooltip appeared");

        settle();
        return true;
    }

    /** The console list in the portrait and the wide layout, then the status
        naming the second console once it is chosen. */
    bool shootConsoleList()
    {
        auto& driver = session->getDriver();
        driver.pressKey (XK_c);
        // The list shows both consoles once the survey it starts has heard them.
        std::this_thread::sleep_for (std::chrono::milliseconds (4000));
        settle();

        if (! shoot ("console-list") || ! place ({ 40, 40, 1024, 768 }))
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        settle();

        if (! shoot ("console-list-wide") || ! place ({ 40, 40, 320, 480 }))
            return false;

        // The rows go by address and port: the other console's number is its place among the two.
        driver.pressKey (otherConsole.getTcpPort() < console.getTcpPort() ? XK_1 : XK_2);

        if (! otherConsole.waitForEvent (ConsoleProcess::event ("connected")))
            return fail ("choosing the second console did not connect to it");

        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        settle();
        return shoot ("two-consoles");
    }

    bool place (juce::Rectangle<int> bounds)
    {
        if (! session->getDriver().setGeometry (bounds))
            return fail ("the window did not take " + bounds.toString().toStdString());

        settle();
        return true;
    }

    bool shoot (const std::string& name)
    {
        const auto file = out.getChildFile ("window-" + name + ".png");

        if (! session->getDriver().saveScreenshot (file))
            return fail ("could not write " + file.getFullPathName().toStdString());

        std::cout << "wrote " << file.getFullPathName() << std::endl;
        return true;
    }

    bool fail (const std::string& why)
    {
        std::cerr << "corvel-screenshots: " << why << "\n";
        return false;
    }

    juce::File out, work;
    PollResponder responder;
    ConsoleProcess console;
    ConsoleProcess otherConsole;
    std::unique_ptr<CorvelSession> session;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvel-screenshots OUTPUT_DIR\n";
        return 2;
    }

    // A relative argument is resolved against the current folder; an absolute path is taken as it
    // is.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // This only picks an unused name; the folder itself is made by createDirectory() below.
    const auto work = juce::File::createTempFile ("corvel-screenshots");

    if (! out.createDirectory() || ! work.createDirectory())
    {
        std::cerr << "corvel-screenshots: cannot create the folders\n";
        return 1;
    }

    bool done;

    {
        // The inner block destroys the shooter, and the session with it, before the work folder is
        // deleted. After a failure the folder is kept for its logs.
        Shooter shooter (out, work);
        done = shooter.run();
    }

    if (done)
        work.deleteRecursively();
    else
        std::cerr << "logs in " << work.getFullPathName() << "\n";

    return done ? 0 : 1;
}
