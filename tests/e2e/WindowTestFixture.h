#pragma once

#include "ConsoleEvents.h"
#include "CorvelSession.h"
#include "support/TestNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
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

inline const Frame stopFrame { 255, 3, 0, 0, 0, 0 };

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

inline std::string tail (const std::string& text, size_t lines)
{
    size_t start = text.size();

    for (size_t n = 0; n <= lines && start > 0;)
        if (text[--start] == '\n')
            ++n;

    return text.substr (start);
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto folder = juce::File (CORVEL_E2E_OUTPUT).getChildFile (info->name());
        folder.deleteRecursively();

        session = std::make_unique<CorvelSession> (folder);
        startConsole();
        ASSERT_TRUE (session->start (corvelArguments())) << session->getError();
    }

    void TearDown() override
    {
        if (! HasFailure() || session == nullptr)
            return;

        const auto shot = session->shoot ("failure");
        std::cerr << "--- last console events:\n"
                  << (console != nullptr ? ConsoleEvents::lastLines (*console) : std::string ("(none)\n"))
                  << "--- Corvel output:\n"
                  << tail (session->getCorvelOutput(), 40)
                  << "--- screenshot: " << shot.getFullPathName() << "\n";
    }

    /** Arguments for the console beyond the ones ConsoleProcess adds. */
    virtual std::vector<std::string> consoleArguments() const { return {}; }

    /** Arguments for Corvel; asked once the console runs. */
    virtual std::vector<std::string> corvelArguments() const { return {}; }

    void startConsole()
    {
        console = std::make_unique<ConsoleProcess>();
        ASSERT_TRUE (console->start (consoleArguments())) << console->getError();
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
        console every second) may read other recalls. */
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

    std::unique_ptr<ConsoleProcess> console;
    std::unique_ptr<CorvelSession> session;
};
} // namespace WindowTesting
