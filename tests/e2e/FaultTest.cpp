// The real Corvel window against consoles that misbehave: whatever the console
// does, Corvel must not crash, hang, freeze its window or leak, and must heal
// the link by itself. Each test starts its own X server, consoles and Corvel.

#include "WindowTestFixture.h"

#include "network/UnreachableHost.h"
#include "ui/LivePanelComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace
{
using Predicate = ConsoleProcess::Predicate;
using WindowTesting::eventTimeoutMs;
using WindowTesting::Frame;
using WindowTesting::Frames;
using WindowTesting::stopFrame;
using WindowTesting::waitUntil;
namespace Layout = LivePanelLayout;

/** Deadline for what waits on a backlog (48-recall refreshes after many resizes). */
constexpr int backlogTimeoutMs = 90000;

std::string textOf (const juce::var& e, const char* key)
{
    return e.getProperty (key, {}).toString().toStdString();
}

bool isEvent (const juce::var& e, const char* name)
{
    return textOf (e, "event") == name;
}

/** A poll the console answered. */
bool isAnsweredPoll (const juce::var& e)
{
    return isEvent (e, "poll") && (bool) e.getProperty ("answered", false);
}

/** A poll that was a valid poll (answered or flooded), as opposed to junk. */
bool isValidPoll (const juce::var& e)
{
    return isAnsweredPoll (e) || (isEvent (e, "poll") && textOf (e, "reason") == "flooding");
}

/** Corvel closed the connection (rather than the console): in order, or with a
    reset when replies it had asked for were still unread. */
bool isClosedByCorvel (const juce::var& e)
{
    const auto reason = textOf (e, "reason");
    return isEvent (e, "disconnected") && (reason == "closed by client" || reason == "connection error: Connection reset by peer");
}

/** The number of different polls (each comes from a fresh socket) among the events. */
size_t distinctPolls (const std::vector<juce::var>& events)
{
    std::set<std::string> sources;

    for (const auto& e : events)
        if (isValidPoll (e))
            sources.insert (textOf (e, "from"));

    return sources.size();
}

size_t entriesIn (const std::filesystem::path& folder)
{
    std::error_code ignored;
    return (size_t) std::distance (std::filesystem::directory_iterator (folder, ignored), std::filesystem::directory_iterator());
}

//==============================================================================
class FaultTest : public WindowTesting::WindowTest
{
protected:
    bool startsAtOnce() const override { return false; }

    void startCorvel()
    {
        ASSERT_TRUE (session->start()) << session->getError();
    }

    std::uint64_t connectLabelLook() { return driver().areaHash (panel().element (Layout::connectLabel)); }

    /** Waits until the connect label stops changing and returns its look. */
    std::uint64_t settledConnectLabelLook() { return settledHash (panel().element (Layout::connectLabel)); }

    /** Remembers how "Searching..." looks: call it while no console answers. */
    void rememberSearchingLook() { searchingLook = settledConnectLabelLook(); }

    bool showsSearching() { return connectLabelLook() == searchingLook; }

    void expectShowsSearching (const char* when)
    {
        EXPECT_TRUE (waitUntil ([this]
            { return showsSearching(); }))
            << "the window does not show Searching... " << when;
    }

    /** Opens the page picker while nothing else goes on, remembers how one of
        its cells looks, and closes it again by choosing that page (which,
        unconnected, sends nothing). Call it before any console answers.
    */
    void rememberPickerLook()
    {
        // Both looks settled: a panel still being drawn for the first time, or a
        // picker half painted, would be remembered as the picker.
        const auto cell = panel().pageCell (pickerProbeCell);
        const auto before = WindowTesting::settledHash (driver(), cell);
        driver().click (panel().element (Layout::pageButton).getCentre());
        ASSERT_TRUE (waitUntil ([&]
            { return driver().areaHash (cell) != before; }))
            << "the page picker did not open";

        pickerLook = WindowTesting::settledHash (driver(), cell);
        driver().click (cell.getCentre());
        ASSERT_TRUE (waitUntil ([this]
            { return ! showsPicker(); }))
            << "the page picker did not close";
    }

    bool showsPicker() { return driver().areaHash (panel().pageCell (pickerProbeCell)) == pickerLook; }

    /** The function button turns the bank and refreshes at once: a refresh finds
        a dead connection sooner than the panel's page poll.
    */
    void nudge() { driver().click (panel().element (Layout::functionButton).getCentre()); }

    void expectCorvelAlive (const std::string& during)
    {
        EXPECT_TRUE (session->getCorvel().isRunning()) << "Corvel is gone (crashed?) during " << during;
    }

    /** Resizes the window (keeping its place) and waits until the panel is drawn out to its new far corner. */
    bool repaintsAfterResize (int width, int height, int timeoutMs = eventTimeoutMs)
    {
        const auto window = driver().getGeometry();

        if (! window || ! driver().setGeometry (window->withSize (width, height), timeoutMs))
            return false;

        return waitUntil ([&]
            {
                const auto content = panel().getPanelBounds();
                return driver().pixelAt (content.getBottomRight() - juce::Point<int> (1, 1)) == (Layout::backgroundColour & 0xffffff); },
            timeoutMs);
    }

    /** Waits until the console has been asked for every recall first to last since the mark. */
    bool refreshedSince (const ConsoleProcess& console, size_t since, int first, int last, int timeoutMs = eventTimeoutMs)
    {
        return waitUntil ([&]
            {
                const auto asked = ConsoleEvents::recallQueriesSince (console, since);
                const std::set<int> seen (asked.begin(), asked.end());

                for (int recall = first; recall <= last; ++recall)
                    if (seen.count (recall) == 0)
                        return false;

                return true; },
            timeoutMs);
    }

    //==============================================================================
    std::filesystem::path procEntry (const char* what) { return "/proc/" + std::to_string (session->getCorvel().getPid()) + "/" + what; }

    size_t openDescriptors() { return entriesIn (procEntry ("fd")); }

    size_t threads() { return entriesIn (procEntry ("task")); }

    struct Resources
    {
        size_t descriptors, threads;
    };

    /** What Corvel holds while connected and idle. */
    Resources idleResources()
    {
        return { openDescriptors(), threads() };
    }

    void expectResourcesBackTo (const Resources& before, const std::string& after)
    {
        const bool back = waitUntil ([&]
            { return openDescriptors() <= before.descriptors && threads() <= before.threads; });
        EXPECT_TRUE (back) << "after " << after << ": " << openDescriptors() << " descriptors (before " << before.descriptors
                           << "), " << threads() << " threads (before " << before.threads << ")";
    }

    std::uint64_t searchingLook = 0;

    // Any cell but the current page's, which the picker marks.
    static constexpr int pickerProbeCell = 6;
    std::uint64_t pickerLook = 0;
};

//==============================================================================
TEST_F (FaultTest, ButtonsPressedWhileTheLinkIsDownSendNothingThenOrLater)
{
    startCorvel();
    rememberSearchingLook();

    const auto here = panel();
    std::vector<juce::Rectangle<int>> buttons;

    for (const auto* placement : { &Layout::stopButton, &Layout::tapButton, &Layout::stepButton, &Layout::forwardButton, &Layout::reverseButton, &Layout::ballyButton, &Layout::gmFullOnButton, &Layout::gmFadeOnButton, &Layout::gmFadeOffButton, &Layout::gmFullOffButton })
        buttons.push_back (here.element (*placement));

    for (int i = 0; i < Layout::recallGrids[here.getLayout()].size(); ++i)
        buttons.push_back (here.recallButton (i));

    for (const auto& button : buttons)
        driver().click (button.getCentre());

    for (int bank = 0; bank < 4; ++bank)
        nudge(); // back to the first bank, each turn with a refresh over the dead link

    expectCorvelAlive ("clicks while the link is down");
    EXPECT_TRUE (repaintsAfterResize (340, 500)) << "the window does not repaint after the clicks (message loop blocked?)";
    EXPECT_TRUE (repaintsAfterResize (320, 480)) << "the window does not repaint after the clicks (message loop blocked?)";
    EXPECT_TRUE (showsSearching()) << "the window does not show Searching... without a console";

    auto* console = startConsole();
    ASSERT_NE (console, nullptr);
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect";
    ASSERT_TRUE (refreshedSince (*console, 0, 0, 11)) << "no first refresh";
    EXPECT_TRUE (waitUntil ([this]
        { return ! showsSearching(); }))
        << "the window does not show the connection";

    // Anything held back from the clicks above would reach the console before this stop.
    driver().click (panel().element (Layout::stopButton).getCentre());
    ASSERT_TRUE (waitUntil ([&]
        { return ! ConsoleEvents::commandFramesSince (*console, 0).empty(); }))
        << "the stop button sends nothing once connected";
    EXPECT_EQ (ConsoleEvents::commandFramesSince (*console, 0), Frames { stopFrame })
        << "clicks made while the link was down reached the console";
    session->shoot ("connected");
}

TEST_F (FaultTest, ReconnectsToAConsoleKilledAndRestartedTwentyTimesAndLeaksNothing)
{
    constexpr int rounds = 20;
    const std::vector<std::string> samePort { "--port", "16455" };

    startCorvel();
    rememberSearchingLook();

    auto* console = startConsole (samePort);
    ASSERT_NE (console, nullptr);
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect";
    ASSERT_TRUE (refreshedSince (*console, 0, 0, 11)) << "no first refresh";
    ASSERT_TRUE (waitUntil ([this]
        { return ! showsSearching(); }))
        << "the window does not show the connection";
    const auto connectedLook = settledConnectLabelLook();
    const auto before = idleResources();

    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        console->kill();
        console = startConsole (samePort);
        ASSERT_NE (console, nullptr);
        nudge();
        ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), backlogTimeoutMs)) << "Corvel did not reconnect";
        expectCorvelAlive ("the kills and restarts");
    }

    EXPECT_TRUE (waitUntil ([&]
        { return connectLabelLook() == connectedLook; }))
        << "the window does not show the connection after the restarts";
    expectResourcesBackTo (before, std::to_string (rounds) + " restarts");
    session->shoot ("after-restarts");
}

TEST_F (FaultTest, KeepsPollingAndSearchingWhileTheConsoleRefusesTcp)
{
    startCorvel();
    rememberSearchingLook();

    auto* console = startConsole ({ "--refuse-tcp" });
    ASSERT_NE (console, nullptr);
    nudge();
    EXPECT_TRUE (console->waitForCount (isAnsweredPoll, 3, eventTimeoutMs)) << "Corvel stopped polling a console that refuses TCP";
    expectShowsSearching ("while the console refuses TCP");
    EXPECT_EQ (console->countEvents (ConsoleProcess::event ("connected")), 0) << "a connection to a refusing console was reported";
    expectCorvelAlive ("a console that refuses TCP");
    session->shoot ("refused");
}

TEST_F (FaultTest, DropsEachBrokenConnectionShowsSearchingAndReconnects)
{
    constexpr int rounds = 3;

    struct FaultyConsole
    {
        const char* fault;
        std::vector<std::string> options;
        Predicate endsTheConnection;
        std::function<void (const ConsoleProcess&)> alsoExpect;
    };

    const auto countOf = [] (const ConsoleProcess& c, const char* key)
    {
        return c.countEvents ([key] (const juce::var& e)
            { return isEvent (e, "query") && (bool) e.getProperty (key, false); });
    };

    const FaultyConsole cases[] = {
        { "a wrong echo", { "--wrong-echo" }, isClosedByCorvel, [&] (const ConsoleProcess& c)
            {
                EXPECT_GE (countOf (c, "wrongEcho"), rounds) << "the console sent no wrong echoes";

                // Once a connection carried a wrong echo, nothing goes over it but the
                // rest of the round that was already on its way: Corvel writes a
                // round's queries (the page, twelve recalls here and the page
                // again) back to back.
                // (A round that began just before Corvel took the connection goes on over it.)
                std::map<std::string, int> framesAfterWrongEcho;

                for (const auto& e : c.eventsSnapshot())
                {
                    const auto peer = textOf (e, "peer");

                    if (isEvent (e, "frame") && framesAfterWrongEcho.count (peer) > 0)
                        ++framesAfterWrongEcho[peer];
                    else if (isEvent (e, "query") && (bool) e.getProperty ("wrongEcho", false))
                        framesAfterWrongEcho.emplace (peer, 0);
                    else if (isEvent (e, "connected"))
                        framesAfterWrongEcho.erase (peer); // a new connection that reuses a port
                }

                for (const auto& [peer, frames] : framesAfterWrongEcho)
                    EXPECT_LE (frames, LivePanelComponent::recallsPerBank + 1) << "Corvel sent more on " << peer << " after a wrong echo";
            } },
        { "a reply that stalls", { "--stall-reply" }, [] (const juce::var& e)
            { return isClosedByCorvel (e) && e.hasProperty ("stalledMs"); },
            [] (const ConsoleProcess& c)
            {
                for (const auto& e : c.eventsSnapshot())
                {
                    if (e.hasProperty ("stalledMs"))
                    {
                        EXPECT_GE ((int) e.getProperty ("stalledMs", 0), 990) << "Corvel gave up on the stalled reply before its 1000 ms";
                    }
                }
            } },
        { "a close in the middle of a name", { "--close-mid-name" }, [] (const juce::var& e)
            { return isEvent (e, "disconnected") && textOf (e, "reason") == "closed mid-name"; },
            nullptr },
        // Corvel closes with the name still coming: the console sees a reset.
        { "a name that never ends", { "--endless-name" }, ConsoleProcess::event ("disconnected"), [&] (const ConsoleProcess& c)
            { EXPECT_GE (countOf (c, "endless"), rounds) << "the console sent no endless names"; } },
    };

    startCorvel();
    rememberSearchingLook();

    // What Corvel holds with a console that behaves, before and after all the faulty ones.
    auto* good = startConsole();
    ASSERT_NE (good, nullptr);
    ASSERT_TRUE (good->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect";
    ASSERT_TRUE (refreshedSince (*good, 0, 0, 11)) << "no first refresh";
    const auto before = idleResources();
    good->stop();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        auto* console = startConsole (c.options);
        ASSERT_NE (console, nullptr);

        for (int round = 1; round <= rounds; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            ASSERT_TRUE (console->waitForCount (ConsoleProcess::event ("connected"), round, eventTimeoutMs)) << "Corvel did not connect";
            nudge();
            ASSERT_TRUE (console->waitForCount (c.endsTheConnection, round, eventTimeoutMs)) << "the connection did not end";
        }

        expectShowsSearching ("after the fault");
        EXPECT_TRUE (console->waitForCount (ConsoleProcess::event ("connected"), rounds + 1, eventTimeoutMs)) << "Corvel did not connect again";

        if (c.alsoExpect != nullptr)
            c.alsoExpect (*console);

        expectCorvelAlive (c.fault);
        console->stop();
    }

    session->shoot ("after-faults");

    good = startConsole();
    ASSERT_NE (good, nullptr);
    nudge();
    ASSERT_TRUE (good->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect after the faults";
    expectResourcesBackTo (before, "the faulty consoles");
}

TEST_F (FaultTest, SurvivesResizingToItsLimitsAndRapidlyAcrossTheLayoutsAndStillSends)
{
    startCorvel();
    auto* console = startConsole();
    ASSERT_NE (console, nullptr);
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs)) << "Corvel did not connect";
    ASSERT_TRUE (refreshedSince (*console, 0, 0, 11)) << "no first refresh";

    const auto origin = driver().getGeometry().value_or (juce::Rectangle<int>()).getPosition();
    EXPECT_TRUE (driver().setGeometry ({ origin.x, origin.y, 100, 100 })) << "the window did not take its smallest size";
    const auto smallest = driver().getGeometry().value_or (juce::Rectangle<int>());
    EXPECT_TRUE (smallest.getWidth() >= 100 && smallest.getHeight() >= 100) << "below the 100 x 100 limit: " << smallest.toString();
    expectCorvelAlive ("resizing to 100 x 100");
    session->shoot ("smallest");

    auto since = ConsoleEvents::mark (*console);
    EXPECT_TRUE (driver().setGeometry ({ 0, 0, 8192, 8192 })) << "the window did not take its largest size";
    const auto largest = driver().getGeometry().value_or (juce::Rectangle<int>());
    EXPECT_TRUE (largest.getWidth() <= 8192 && largest.getHeight() <= 8192) << "above the 8192 x 8192 limit: " << largest.toString();
    // The wide layout shows all 48 recalls: their refresh proves the window still answers.
    EXPECT_TRUE (refreshedSince (*console, since, 0, 47)) << "no refresh of the 48 recalls at 8192 x 8192";
    expectCorvelAlive ("resizing to 8192 x 8192");
    EXPECT_TRUE (repaintsAfterResize (1000, 700, backlogTimeoutMs)) << "the window does not repaint after 8192 x 8192";

    // Either side of 1000 pixels wide (landscape, wide) and of a square (portrait, landscape).
    const juce::Point<int> sizes[] = { { 999, 700 }, { 1000, 700 }, { 700, 701 }, { 701, 700 }, { 1000, 999 }, { 999, 1000 }, { 1001, 1000 }, { 1000, 1001 }, { 320, 480 }, { 480, 320 } };

    for (int repeat = 0; repeat < 6; ++repeat)
        for (const auto& size : sizes)
            driver().setGeometry ({ 0, 0, size.x, size.y }, 0); // one after the other, not waiting for each

    // Each change into the wide layout asks for all 48 recalls: give the backlog time.
    EXPECT_TRUE (repaintsAfterResize (320, 480, backlogTimeoutMs)) << "the window does not repaint after rapid resizes";
    expectCorvelAlive ("rapid resizes");

    since = ConsoleEvents::mark (*console);
    driver().click (panel().element (Layout::stopButton).getCentre());
    EXPECT_TRUE (waitUntil ([&]
        { return ConsoleEvents::commandFramesSince (*console, since) == Frames { stopFrame }; }))
        << "the stop button does not send its frame after the resizes";
    session->shoot ("after-resizes");
}

TEST_F (FaultTest, ConnectsThroughAPollFloodSearchesOnUnderItAndQuitsDuringIt)
{
    constexpr int answeredPoll = 3;

    startCorvel();
    rememberSearchingLook();

    // This console answers no poll (its UDP port is elsewhere); the flooder
    // answers the third poll, amid its junk, naming this console's TCP port.
    auto* console = startConsole ({ "--udp-port", "0" });
    ASSERT_NE (console, nullptr);
    auto* flooder = startConsole ({ "--flood-polls", "--answer-on-poll", std::to_string (answeredPoll), "--advertise-port", std::to_string (console->getTcpPort()) });
    ASSERT_NE (flooder, nullptr);

    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), backlogTimeoutMs)) << "Corvel did not connect through the flood";
    // The flooder's own lines come through a pipe of their own, so they may
    // still be on their way after the console's "connected".
    EXPECT_TRUE (waitUntil ([&]
        { return distinctPolls (flooder->eventsSnapshot()) >= (size_t) answeredPoll; }))
        << "the search did not move on to new polls under the flood";
    EXPECT_GT (flooder->countEvents ([] (const juce::var& e)
                   { return isEvent (e, "flooded") && (int) e.getProperty ("datagrams", 0) > 0; }),
        0)
        << "no poll socket was flooded";
    expectCorvelAlive ("the flood");

    // Searching again, under the flood.
    console->stop();
    const auto polls = distinctPolls (flooder->eventsSnapshot());
    nudge();
    EXPECT_TRUE (waitUntil ([&]
        { return distinctPolls (flooder->eventsSnapshot()) >= polls + 2; },
        backlogTimeoutMs))
        << "the search stopped under the flood";
    expectShowsSearching ("under the flood");
    session->shoot ("flooded");

    expectQuitsCleanly (backlogTimeoutMs);
}

//==============================================================================
// Consoles that answer the poll but cannot be reached, or reply at a crawl:
// the window must keep answering its user meanwhile.

TEST_F (FaultTest, PaintsAClickMadeWhileConnectingToAConsoleThatNeverAnswers)
{
    UnreachableHost host;
    ASSERT_TRUE (host.createInOwnNetwork (folder.getChildFile ("network.log").getFullPathName().toStdString())) << host.getError();
    startCorvel();
    rememberPickerLook();
    ASSERT_NE (startConsole ({ "--advertise-address", UnreachableHost::address }), nullptr);

    // A second into the attempt (its first SYN retransmission) the panel's
    // 500 ms timer has asked the link for its state at least once.
    std::optional<UnreachableHost::Attempt> attempt;
    ASSERT_TRUE (waitUntil ([&]
        {
            for (const auto& a : UnreachableHost::attemptsInProgress())
                if (a.synRetransmissions >= 1)
                    attempt = a;

            return attempt.has_value(); }))
        << "Corvel made no connection attempt to " << UnreachableHost::address;

    driver().click (panel().element (Layout::pageButton).getCentre());

    // Pixels first, then the attempt: a picker seen while the same attempt still runs was painted during it.
    bool paintedDuringTheAttempt = false;
    waitUntil ([&]
        {
            const bool painted = showsPicker();
            bool attemptRuns = false;

            for (const auto& a : UnreachableHost::attemptsInProgress())
                attemptRuns = attemptRuns || a.socket == attempt->socket;

            paintedDuringTheAttempt = painted && attemptRuns;
            return painted || ! attemptRuns; });

    EXPECT_TRUE (paintedDuringTheAttempt) << "the page picker was not painted before the connection attempt ended (window frozen by the attempt)";
    session->shoot ("picker-during-attempt");
    expectQuitsCleanly (backlogTimeoutMs);
}

TEST_F (FaultTest, ConnectsInTheFirstPassToAReachableConsoleQueuedBehindAnUnreachableOne)
{
    UnreachableHost host;
    ASSERT_TRUE (host.createInOwnNetwork (folder.getChildFile ("network.log").getFullPathName().toStdString())) << host.getError();

    // Both consoles share the discovery port and hear every poll. The reachable
    // one is held until the unreachable one has answered, so its reply comes second.
    auto* reachable = startConsole();
    ASSERT_NE (reachable, nullptr);
    ::kill (reachable->getPid(), SIGSTOP);
    const std::unique_ptr<ConsoleProcess, void (*) (ConsoleProcess*)> resumeAlways (reachable, [] (ConsoleProcess* c)
        { ::kill (c->getPid(), SIGCONT); });

    auto* unreachable = startConsole ({ "--advertise-address", UnreachableHost::address });
    ASSERT_NE (unreachable, nullptr);
    startCorvel();

    const auto firstAnswer = unreachable->waitForEvent (isAnsweredPoll, eventTimeoutMs);
    ASSERT_TRUE (firstAnswer.has_value()) << "the unreachable console answered no poll";
    const auto firstPoll = textOf (*firstAnswer, "from");
    ::kill (reachable->getPid(), SIGCONT);

    // The reachable console's own events are in order: had Corvel gone on to
    // another poll before connecting, the console would have answered it first.
    std::vector<juce::var> seen;
    waitUntil ([&]
        {
            seen = reachable->eventsSnapshot();
            return std::any_of (seen.begin(), seen.end(), [&] (const juce::var& e)
                { return isEvent (e, "connected") || (isAnsweredPoll (e) && textOf (e, "from") != firstPoll); }); },
        backlogTimeoutMs);

    const auto connected = std::find_if (seen.begin(), seen.end(), [] (const juce::var& e)
        { return isEvent (e, "connected"); });
    ASSERT_NE (connected, seen.end()) << "Corvel did not connect to the reachable console";

    std::set<std::string> answeredBefore;

    for (auto e = seen.begin(); e != connected; ++e)
        if (isAnsweredPoll (*e))
            answeredBefore.insert (textOf (*e, "from"));

    EXPECT_EQ (answeredBefore, std::set<std::string> { firstPoll }) << "Corvel connected only after polling again, not on the first poll's replies";
    EXPECT_EQ (unreachable->countEvents (ConsoleProcess::event ("connected")), 0);
    expectQuitsCleanly (backlogTimeoutMs);
}

// The click arrives while a refresh waits for a dribbled reply (up to the
// 2000 ms bound); the window must answer it at once.
TEST_F (FaultTest, PaintsAClickMadeDuringARefreshFromAConsoleThatDribblesItsReplies)
{
    startCorvel();
    rememberPickerLook();
    auto* console = startConsole ({ "--byte-delay", "900" });
    ASSERT_NE (console, nullptr);

    // The refresh has begun: its page query is on the wire, its reply crawling back.
    ASSERT_TRUE (console->waitForEvent (ConsoleProcess::frame ("pageQuery"), eventTimeoutMs)) << "Corvel did not ask for the page";

    driver().click (panel().element (Layout::pageButton).getCentre());
    ASSERT_TRUE (waitUntil ([this]
        { return showsPicker(); }))
        << "the page picker was not painted";

    // Had the window waited for the dribble, Corvel would have given up on it first.
    EXPECT_EQ (console->countEvents (isClosedByCorvel), 0) << "the click waited for the dribbled reply to end";
    EXPECT_TRUE (console->waitForEvent (isClosedByCorvel, eventTimeoutMs)) << "Corvel did not give up on the dribbled reply";
    session->shoot ("picker-during-dribble");
    expectQuitsCleanly (backlogTimeoutMs);
}
} // namespace
