#pragma once

#include "ConsoleEvents.h"
#include "network/TestNetwork.h"
#include "window/CorvelSession.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#ifndef CORVEL_E2E_OUTPUT
#error "CORVEL_E2E_OUTPUT must name the folder for logs and screenshots"
#endif

/**
    The fixture of the real-window tests: each test gets its own X server,
    simulated console and Corvel, waits with generous deadlines, and leaves
    the console's last events, Corvel's output and a screenshot when it fails.
*/
namespace WindowTesting
{
using ConsoleEvents::Frame;
using Frames = std::vector<Frame>;
namespace Layout = LivePanelLayout;

/** Deadline for anything Corvel or the console should do: long, for a slow shared machine. */
constexpr int eventTimeoutMs = 30000;

/** A stray second frame would come right behind the first; look for this long before counting. */
constexpr int strayFrameWindowMs = 500;

constexpr int pollMs = 50;

inline const juce::Rectangle<int> portraitSize { 320, 480 };
inline const juce::Rectangle<int> wideBounds { 40, 40, 1024, 768 };

inline const Frame stopFrame = WireFrames::make (WireFrames::sequence, 0, 0);

/** A button of the portrait panel and the one frame a click on it sends. */
struct ButtonPress
{
    const char* what;
    juce::Rectangle<int> (*where) (const PanelGeometry&);
    Frame expected;
};

inline const std::vector<ButtonPress>& portraitButtonPresses()
{
    static const std::vector<ButtonPress> presses {
        { "recall button 5", [] (const PanelGeometry& p)
            { return p.recallButton (4); },
            WireFrames::make (WireFrames::recall, 4) },
        { "stop button", [] (const PanelGeometry& p)
            { return p.element (Layout::stopButton); },
            stopFrame },
        { "gm fade off", [] (const PanelGeometry& p)
            { return p.element (Layout::gmFadeOffButton); },
            WireFrames::make (WireFrames::gmFade, -3) },
    };

    return presses;
}

/** A tile whose lamp changed differs by at least this much (see changeFrom()): the lamp and the tile's rim. */
constexpr double lampChange = 0.05;

/** A tile shown as before differs by at most this much: a partial repaint may shade a corner pixel or two. */
constexpr double tileUnchanged = 0.01;

inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = eventTimeoutMs)
{
    return TestNetwork::waitUntil (condition, timeoutMs, pollMs);
}

/** Waits until what the area shows stops changing, and returns its hash. */
inline std::uint64_t settledHash (WindowDriver& driver, juce::Rectangle<int> area)
{
    auto last = driver.areaHash (area);
    waitUntil ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const auto now = driver.areaHash (area);
            const bool same = now == last;
            last = now;
            return same; });
    return last;
}

inline std::vector<int> range (int first, int last)
{
    std::vector<int> numbers;

    for (int n = first; n <= last; ++n)
        numbers.push_back (n);

    return numbers;
}

/** The last lines of Corvel's output, without the X errors every JUCE window logs with no window manager. */
inline std::string tailOfCorvelOutput (const std::string& text, size_t count)
{
    std::vector<std::string> lines;
    std::istringstream in (text);

    for (std::string line; std::getline (in, line);)
        if (line.rfind ("ERROR: X returned BadAtom", 0) != 0)
            lines.push_back (line);

    std::string result;

    for (auto i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        result += lines[i] + "\n";

    return result;
}

/**
    Each test gets a folder of its own under CORVEL_E2E_OUTPUT and a session
    there. By default it starts one console (consoleArguments()) and then
    Corvel (corvelArguments()); a fixture that starts them itself, and any
    number of consoles, says so through startsAtOnce().
*/
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File (CORVEL_E2E_OUTPUT).getChildFile (std::string (info->test_suite_name()) + "." + info->name());
        folder.deleteRecursively();
        folder.createDirectory();

        const auto howToStart = launcher();
        ASSERT_FALSE (HasFailure()) << "Corvel cannot be started";
        session = std::make_unique<CorvelSession> (folder, howToStart);

        if (! startsAtOnce())
            return;

        console = startConsole (consoleArguments());
        ASSERT_NE (console, nullptr);
        ASSERT_TRUE (session->start (corvelArguments())) << session->getError();
    }

    /** On failure: the last events of every console, Corvel's output and a screenshot. */
    void TearDown() override
    {
        if (! HasFailure() || session == nullptr)
            return;

        for (const auto& c : consoles)
            std::cerr << "--- last events of the console started with [" << c.options << "]:\n"
                      << ConsoleEvents::lastLines (*c.process);

        std::cerr << "--- Corvel output:\n"
                  << tailOfCorvelOutput (session->getCorvelOutput(), 40)
                  << "--- screenshot: " << session->shoot ("failure").getFullPathName() << "\n";
    }

    /** How Corvel is started: the Linux build unless a fixture says otherwise.
        Asked once a test, with the test's folder made; a fixture that cannot
        start Corvel adds a failure saying why, and the test goes no further.
    */
    virtual CorvelLauncher launcher() { return CorvelLauncher::native(); }

    /** False for a fixture whose tests start Corvel and their consoles themselves. */
    virtual bool startsAtOnce() const { return true; }

    /** Arguments for the console started at once, beyond the ones ConsoleProcess adds. */
    virtual std::vector<std::string> consoleArguments() const { return {}; }

    /** Arguments for Corvel; asked once the console runs. */
    virtual std::vector<std::string> corvelArguments() const { return {}; }

    /** Starts a console with these options (beyond the ones ConsoleProcess adds); nullptr, and a failure, if it did not start. */
    ConsoleProcess* startConsole (const std::vector<std::string>& options = {})
    {
        std::string joined;

        for (const auto& o : options)
            joined += (joined.empty() ? "" : " ") + o;

        consoles.push_back ({ joined, std::make_unique<ConsoleProcess>() });
        auto& process = *consoles.back().process;

        if (! process.start (options))
        {
            ADD_FAILURE() << "the console [" << joined << "] did not start: " << process.getError();
            return nullptr;
        }

        return &process;
    }

    /** Quits from the close button: status 0, no window left, no leak report. */
    void expectQuitsCleanly (int timeoutMs = eventTimeoutMs)
    {
        ASSERT_TRUE (driver().clickCloseButton()) << "the Corvel window has gone";
        const auto status = session->getCorvel().waitForExit (timeoutMs);
        ASSERT_TRUE (status.has_value()) << "the close button did not quit Corvel";
        EXPECT_EQ (*status, 0);
        EXPECT_TRUE (driver().findWindows().empty()) << "a Corvel window is still there";
        EXPECT_EQ (session->getCorvelOutput().find (CORVEL_LEAK_REPORT), std::string::npos)
            << "JUCE's leak detector reported leaked objects at exit";
    }

    WindowDriver& driver() { return session->getDriver(); }

    /** Where the panel's parts are now; fails the test when the window has gone. */
    PanelGeometry panel()
    {
        const auto geometry = driver().getPanel();
        EXPECT_TRUE (geometry.has_value()) << "the Corvel window has gone";
        return geometry.value_or (PanelGeometry ({}));
    }

    size_t mark() const { return ConsoleEvents::mark (*console); }

    Frames commandFramesSince (size_t since) const { return ConsoleEvents::commandFramesSince (*console, since); }

    /** Waits for a round after the mark that reads the page and exactly the
        recalls first to last, in order. Rounds before it (Corvel reads the
        console at a steady pace) may read other recalls. */
    void expectRefresh (size_t since, int first, int last)
    {
        const auto wanted = range (first, last);
        const auto found = [&]
        {
            const auto recalls = ConsoleEvents::recallQueriesSince (*console, since);
            return std::search (recalls.begin(), recalls.end(), wanted.begin(), wanted.end()) != recalls.end();
        };

        EXPECT_TRUE (waitUntil (found)) << "no round read recalls " << first << " to " << last << "; recalls read: "
                                        << ::testing::PrintToString (ConsoleEvents::recallQueriesSince (*console, since));
        EXPECT_FALSE (ConsoleEvents::pagesReadSince (*console, since).empty()) << "the refresh did not ask for the page";
    }

    void waitForFirstRefresh()
    {
        ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect to the console";
        expectRefresh (0, 0, 11);
    }

    /** What the console's desk changes reaches the window: a recall put on
        lights its tile and put off again leaves it as before, and a new page
        changes the page label.
    */
    void expectDeskChangesToShow()
    {
        const auto tile = panel().recallButton (2);
        const auto off = settledPicture (tile);

        ASSERT_TRUE (console->desk ("on 2"));
        EXPECT_TRUE (waitUntil ([&]
            { return changeFrom (off, tile) > lampChange; }))
            << "the desk put recall 3 on, but its tile did not light";
        session->shoot ("desk-on");

        ASSERT_TRUE (console->desk ("off 2"));
        EXPECT_TRUE (waitUntil ([&]
            { return changeFrom (off, tile) <= tileUnchanged; }))
            << "the desk put recall 3 off, but its tile stayed lit";

        const auto pageLabel = panel().element (Layout::pageLabel);
        const auto pageLook = settledHash (pageLabel);
        ASSERT_TRUE (console->desk ("page 6"));
        EXPECT_TRUE (waitUntil ([&]
            { return driver().areaHash (pageLabel) != pageLook; }))
            << "the desk changed the page, but the page label did not follow";
    }

    /** Clicks (with click) and returns every command frame that came of it. */
    template <typename Click>
    Frames framesOfClick (juce::Point<int> where, Click&& click)
    {
        const auto since = mark();
        click (where);
        waitUntil ([&]
            { return ! commandFramesSince (since).empty(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (strayFrameWindowMs));
        return commandFramesSince (since);
    }

    Frames framesOfClick (juce::Point<int> where)
    {
        return framesOfClick (where, [this] (auto p)
            { driver().click (p); });
    }

    /** Moves and resizes the window, and waits until the panel has been drawn at the new size. */
    void placeWindow (juce::Rectangle<int> bounds)
    {
        ASSERT_TRUE (driver().setGeometry (bounds)) << "the window did not take " << bounds.toString();
        settledHash (panel().getPanelBounds());
    }

    std::uint64_t settledHash (juce::Rectangle<int> area) { return WindowTesting::settledHash (driver(), area); }

    /** The area (the whole panel by default) as it shows once it has stopped changing. */
    juce::Image settledPicture (std::optional<juce::Rectangle<int>> where = {})
    {
        const auto area = where.value_or (panel().getPanelBounds());
        settledHash (area);
        return driver().grab (area);
    }

    /** How much of the panel differs from the picture, 0 to 1. A repaint of
        part of the panel may shade a few edge pixels differently, so a
        closed overlay leaves a trace, not a match.
    */
    double changeFrom (const juce::Image& picture) { return changeFrom (picture, panel().getPanelBounds()); }

    double changeFrom (const juce::Image& picture, juce::Rectangle<int> area)
    {
        const auto now = driver().grab (area);

        if (now.getBounds() != picture.getBounds())
            return 1.0;

        int changed = 0;

        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                if (now.getPixelAt (x, y) != picture.getPixelAt (x, y))
                    ++changed;

        return changed / (double) (now.getWidth() * now.getHeight());
    }

    struct Console
    {
        std::string options;
        std::unique_ptr<ConsoleProcess> process;
    };

    juce::File folder;
    std::unique_ptr<CorvelSession> session;
    std::vector<Console> consoles; // every console the test started, in order
    ConsoleProcess* console = nullptr; // the one started at once, or since in its place
};
} // namespace WindowTesting
