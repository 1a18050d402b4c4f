// The real Corvel window on a private X server, driven through XTest against
// the simulated console: what the console receives for each click, the
// refreshes, the single-instance rule, resizing, losing and regaining the
// console, and quitting from the close button. Each test starts its own X
// server, console and Corvel.

#include "ConsoleEvents.h"
#include "CorvelSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef CORVEL_E2E_OUTPUT
#error "CORVEL_E2E_OUTPUT must name the folder for logs and screenshots"
#endif

namespace
{
using ConsoleEvents::Frame;
using Frames = std::vector<Frame>;
namespace Layout = LivePanelLayout;

/** Deadline for anything Corvel or the console should do: long, for a slow shared machine. */
constexpr int eventTimeoutMs = 30000;

/** A stray second frame would come right behind the first; look for this long before counting. */
constexpr int strayFrameWindowMs = 500;

constexpr int pollMs = 50;

const juce::Rectangle<int> portraitSize { 320, 480 };
const juce::Rectangle<int> wideBounds { 40, 40, 1024, 768 };

const Frame stopFrame { 255, 3, 0, 0, 0, 0 };

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = eventTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return true;
}

std::vector<int> range (int first, int last)
{
    std::vector<int> numbers;

    for (int n = first; n <= last; ++n)
        numbers.push_back (n);

    return numbers;
}

std::string tail (const std::string& text, size_t lines)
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
        ASSERT_TRUE (session->start()) << session->getError();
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

    void startConsole()
    {
        console = std::make_unique<ConsoleProcess>();
        ASSERT_TRUE (console->start()) << console->getError();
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

    /** Waits for a refresh after the mark: a page query, and exactly the recalls first to last, in order, before any other. */
    void expectRefresh (size_t since, int first, int last)
    {
        const auto count = (size_t) (last - first + 1);
        waitUntil ([&]
            { return ConsoleEvents::recallQueriesSince (*console, since).size() >= count; });

        auto recalls = ConsoleEvents::recallQueriesSince (*console, since);
        recalls.resize (std::min (recalls.size(), count));
        EXPECT_EQ (recalls, range (first, last)) << "the refresh asked for other recalls";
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

    /** Waits until what the area shows stops changing, and returns its hash. */
    std::uint64_t settledHash (juce::Rectangle<int> area)
    {
        auto last = driver().areaHash (area);
        waitUntil ([&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                const auto now = driver().areaHash (area);
                const bool same = now == last;
                last = now;
                return same; });
        return last;
    }

    std::unique_ptr<ConsoleProcess> console;
    std::unique_ptr<CorvelSession> session;
};

TEST_F (WindowTest, OpensCentredAtItsSizeWithThePanelFillingTheContentArea)
{
    EXPECT_EQ (driver().findWindows().size(), 1u) << "more than one Corvel window";

    const auto window = driver().getGeometry();
    ASSERT_TRUE (window.has_value());
    EXPECT_EQ (window->getWidth(), portraitSize.getWidth());
    EXPECT_EQ (window->getHeight(), portraitSize.getHeight());
    EXPECT_EQ (window->getCentre(), juce::Point<int> (XvfbServer::screenWidth / 2, XvfbServer::screenHeight / 2))
        << "the window is at " << window->toString() << ", not centred";

    // The background starts exactly at the content origin and reaches the
    // content area's far corner; the border left of it is not the panel.
    const auto content = panel().getPanelBounds();
    const auto background = Layout::backgroundColour & 0xffffff;
    EXPECT_TRUE (waitUntil ([&]
        { return driver().pixelAt (content.getTopLeft()) == background; }))
        << "no panel at the content origin";
    EXPECT_EQ (driver().pixelAt (content.getBottomRight() - juce::Point<int> (1, 1)), background)
        << "the panel does not reach the far corner of the content area";
    EXPECT_NE (driver().pixelAt (content.getTopLeft() + juce::Point<int> (-1, 200)), background)
        << "the panel starts left of the content area";
}

TEST_F (WindowTest, ConnectsThenAsksForThePageAndTheFirstTwelveRecallsInOrder)
{
    waitForFirstRefresh();
    session->shoot ("connected");
}

TEST_F (WindowTest, ASecondInstanceEndsWithStatusZeroAndNoWindow)
{
    ChildProcess second;
    ASSERT_TRUE (session->startCorvel (second, "corvel-second.log")) << session->getError();

    const auto status = second.waitForExit (eventTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the second instance did not end";
    EXPECT_EQ (*status, 0);
    EXPECT_EQ (driver().findWindows().size(), 1u) << "the second instance opened a window";
    EXPECT_TRUE (session->getCorvel().isRunning()) << "the first instance ended";
}

TEST_F (WindowTest, PortraitButtonsSendTheirCommandOnce)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> (*where) (const PanelGeometry&);
        Frame expected;
    };

    const Case cases[] = {
        { "recall button 5", [] (const PanelGeometry& p)
            { return p.recallButton (4); },
            { 255, 20, 0, 4, 0, 0 } },
        { "stop button", [] (const PanelGeometry& p)
            { return p.element (Layout::stopButton); },
            stopFrame },
        { "gm fade off", [] (const PanelGeometry& p)
            { return p.element (Layout::gmFadeOffButton); },
            { 255, 1, 127, 125, 0, 0 } },
    };

    waitForFirstRefresh();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (framesOfClick (c.where (panel()).getCentre()), Frames { c.expected });
    }

    session->shoot ("after-buttons");
}

TEST_F (WindowTest, FunctionButtonTurnsToBankShiftWhoseRecallsFollow)
{
    waitForFirstRefresh();

    const auto since = mark();
    driver().click (panel().element (Layout::functionButton).getCentre());
    expectRefresh (since, 12, 23);
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "the function button sent a command";

    EXPECT_EQ (framesOfClick (panel().recallButton (4).getCentre()), (Frames { { 255, 20, 0, 16, 0, 0 } }))
        << "recall button 5 in bank Shift";
    session->shoot ("bank-shift");
}

TEST_F (WindowTest, PagePickerChoosesPageSevenAndTheRefreshReadsItBack)
{
    waitForFirstRefresh();

    const auto seventh = panel().pageCell (6);
    const auto before = driver().areaHash (seventh);
    auto since = mark();
    driver().click (panel().element (Layout::pageButton).getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return driver().areaHash (seventh) != before; }))
        << "the page picker did not open";
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "the page button sent a command";
    session->shoot ("page-picker");

    since = mark();
    driver().click (seventh.getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return ! commandFramesSince (since).empty(); }))
        << "choosing page 7 sent nothing";
    expectRefresh (since, 0, 11);
    EXPECT_EQ (commandFramesSince (since), (Frames { { 255, 18, 0, 6, 0, 0 } }));

    const auto pages = ConsoleEvents::pagesReadSince (*console, since);
    EXPECT_NE (std::find (pages.begin(), pages.end(), 6), pages.end()) << "the refresh did not read page 7 back";
    session->shoot ("page-7");
}

TEST_F (WindowTest, WideLayoutAsksForAllFortyEightRecallsAndSendsNothing)
{
    waitForFirstRefresh();

    const auto since = mark();
    placeWindow (wideBounds);
    EXPECT_EQ (panel().getLayout(), Layout::wide);
    expectRefresh (since, 0, 47);
    EXPECT_EQ (commandFramesSince (since), Frames {}) << "resizing sent a command";
    session->shoot ("wide");
}

TEST_F (WindowTest, ShowsWhenTheConsoleIsLostAndReconnectsWhenItIsBack)
{
    waitForFirstRefresh();

    const auto label = panel().element (Layout::connectLabel);
    const auto connectedLook = settledHash (label);

    console->stop();
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) != connectedLook; }))
        << "the window did not show that the console went away";
    session->shoot ("searching");
    EXPECT_TRUE (session->getCorvel().isRunning()) << "Corvel ended when the console went away";

    startConsole();
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not reconnect";
    expectRefresh (0, 0, 11);
    EXPECT_TRUE (waitUntil ([&]
        { return driver().areaHash (label) == connectedLook; }))
        << "the window does not show the connection again";
    session->shoot ("reconnected");
}

TEST_F (WindowTest, AQuickClickSendsItsCommandOnceInEveryLayout)
{
    // JUCE flashes a button released before it was drawn down; the flash is no second press.
    const juce::Rectangle<int> layouts[] = { { 40, 40, 320, 480 }, { 40, 40, 480, 320 }, wideBounds };

    waitForFirstRefresh();

    for (const auto& bounds : layouts)
    {
        SCOPED_TRACE (bounds.toString());
        placeWindow (bounds);
        EXPECT_EQ (framesOfClick (panel().element (Layout::stopButton).getCentre(), [this] (auto p)
                       { driver().quickClick (p); }),
            Frames { stopFrame });
    }
}

TEST_F (WindowTest, CloseButtonQuitsWithStatusZeroAndNoLeaks)
{
    waitForFirstRefresh();

    ASSERT_TRUE (driver().clickCloseButton());
    const auto status = session->getCorvel().waitForExit (eventTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the close button did not quit Corvel";
    EXPECT_EQ (*status, 0);
    EXPECT_TRUE (driver().findWindows().empty()) << "a Corvel window is still there";
    EXPECT_EQ (session->getCorvelOutput().find ("Leaked objects detected"), std::string::npos)
        << "JUCE's leak detector reported leaked objects at exit";
}
} // namespace
