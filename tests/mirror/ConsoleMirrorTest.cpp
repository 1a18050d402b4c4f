#include "mirror/ConsoleMirror.h"
#include "consoles/ConsoleProcess.h"
#include "mirror/RoundClock.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace
{
using Recalls = std::bitset<ConsoleMirror::numRecalls>;

Recalls recallsFrom (int first, int count)
{
    Recalls recalls;

    for (int i = 0; i < count; ++i)
        recalls.set ((size_t) (first + i));

    return recalls;
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 15000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void drainMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
        { *delivered = true; });
    pumpUntil ([delivered]
        { return *delivered; });
}

/** Hears a mirror: every change it told, merged, and how often it told. */
struct Recorder final : public ConsoleMirror::Listener
{
    void mirrorChanged (const ConsoleMirror::Changes& changes) override
    {
        ++calls;
        all.connection = all.connection || changes.connection;
        all.page = all.page || changes.page;
        all.recalls |= changes.recalls;
    }

    int calls = 0;
    ConsoleMirror::Changes all;
};

constexpr int pace = RoundClock::paceMs;
} // namespace

/**
    A mirror of the simulated console, whose recall names tell their page and
    number ("p3r17"), over a link whose standing round is paced by a clock the
    test holds: while the test does not move it, a round goes out only when
    the mirror asks for one at once.
*/
class MirrorWithConsole : public ::testing::Test
{
protected:
    static juce::String recallName (int page, int recall) { return "p" + juce::String (page) + "r" + juce::String (recall); }

    void SetUp() override
    {
        juce::StringArray names;

        for (int page = 0; page < ConsoleMirror::numPages; ++page)
            for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
                names.add (recallName (page, recall));

        ASSERT_TRUE (showFile.getFile().replaceWithText (names.joinIntoString ("\n") + "\n"));
        ASSERT_TRUE (console.start ({ "--show", showFile.getFile().getFullPathName().toStdString() })) << console.getError();

        LpNet::Hooks hooks;
        hooks.roundClock = [this]
        { return clockMs.load(); };
        net = std::make_unique<LpNet> ("127.0.0.1", console.getTcpPort(), hooks);
        mirror = std::make_unique<ConsoleMirror> (*net);
        mirror->addListener (&recorder);
        ASSERT_TRUE (pumpUntil ([this]
            { return mirror->getSnapshot().connected && mirror->getSnapshot().page == 0; }));
    }

    void TearDown() override
    {
        if (mirror != nullptr)
            mirror->removeListener (&recorder);

        mirror = nullptr;
        net = nullptr;
    }

    /** Waits until the console has answered everything sent so far and the
        mirror has taken what that told it, then forgets the console's events
        and what the mirror told. The marker is a query for a recall number
        the mirror never asks for: one connection's frames and replies keep
        their order, and a round is told before a later reply's caller wakes. */
    void settle()
    {
        flush();
        console.clearEvents();
        recorder = {};
    }

    /** As settle(), but what the console and the mirror told is kept. */
    void flush()
    {
        do
        {
            const int marker = firstMarkerRecall + markersSent++;
            LpNet::RecallInfo info;
            ASSERT_TRUE (net->getRecall (marker, info));
            drainMessages();
        } while (net->isRoundDueOrInFlight());
    }

    /** Moves the clock by ms; when a round is due by then, waits for it, then flushes. */
    void advance (int ms, bool roundDue)
    {
        const auto pagesBefore = countFrames ("pageQuery");
        clockMs += (juce::uint32) ms;

        if (roundDue)
            ASSERT_TRUE (console.waitForCount (ConsoleProcess::frame ("pageQuery"), pagesBefore + 2));
        else
            juce::Thread::sleep (100); // the link looks at the clock every few milliseconds

        flush();
    }

    int countFrames (const juce::String& command) const { return console.countEvents (ConsoleProcess::frame (command)); }

    /** How often each recall was asked for since the last settle(), markers aside. */
    std::map<int, int> recallQueries() const
    {
        std::map<int, int> counts;

        for (const auto& e : console.eventsSnapshot())
            if (ConsoleProcess::frame ("recallQuery") (e) && (int) e.getProperty ("recall", -1) < firstMarkerRecall)
                ++counts[(int) e.getProperty ("recall", -1)];

        return counts;
    }

    static std::map<int, int> onceEach (const Recalls& recalls)
    {
        std::map<int, int> counts;

        for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
            if (recalls[(size_t) recall])
                counts[recall] = 1;

        return counts;
    }

    /** Every frame other than a query since the last settle(). */
    std::vector<WireFrames::Bytes> commandFrames() const
    {
        std::vector<WireFrames::Bytes> frames;

        for (const auto& e : console.eventsSnapshot())
            if (ConsoleProcess::event ("frame") (e) && ! ConsoleProcess::frame ("pageQuery") (e) && ! ConsoleProcess::frame ("recallQuery") (e))
                frames.push_back (WireFrames::fromJson (e.getProperty ("bytes", {})));

        return frames;
    }

    void deskSays (const std::string& line)
    {
        const auto before = console.countEvents (ConsoleProcess::event ("desk"));
        ASSERT_TRUE (console.desk (line));
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("desk"), before + 1));
    }

    static constexpr int firstMarkerRecall = 1000;
    int markersSent = 0;

    std::atomic<juce::uint32> clockMs { 100000 };
    juce::TemporaryFile showFile { ".txt" };
    ConsoleProcess console;
    std::unique_ptr<LpNet> net;
    std::unique_ptr<ConsoleMirror> mirror;
    Recorder recorder;
};

TEST_F (MirrorWithConsole, TwoViewsWithDifferentBanksEachSeeTheirRecallsChangeWithOneRoundAPace)
{
    ConsoleMirror::Watch portrait (*mirror, recallsFrom (0, 12));
    ConsoleMirror::Watch thirdBank (*mirror, recallsFrom (24, 12));
    const auto both = recallsFrom (0, 12) | recallsFrom (24, 12);

    // A view's new recalls are read at once, without the clock moving.
    ASSERT_TRUE (pumpUntil ([&]
        { return (mirror->getSnapshot().known & both) == both; }));
    EXPECT_EQ (mirror->getSnapshot().recalls[30].name, recallName (0, 30));
    settle();

    deskSays ("name 3 Blue Chase");
    deskSays ("on 30");

    // Nothing goes before the pace is up, and then one round reads each recall once.
    advance (pace - 1, false);
    EXPECT_TRUE (recallQueries().empty());
    EXPECT_EQ (mirror->getSnapshot().recalls[3].name, recallName (0, 3));

    advance (1, true);
    EXPECT_EQ (recallQueries(), onceEach (both));
    const auto& snapshot = mirror->getSnapshot();
    EXPECT_EQ (snapshot.recalls[3].name, "Blue Chase");
    EXPECT_TRUE (snapshot.recalls[30].active);
    EXPECT_EQ (recorder.all.recalls, Recalls().set (3).set (30));
    EXPECT_EQ (recorder.calls, 1) << "every view hears the round once";

    // A still console keeps being read at the pace, and tells no one.
    settle();
    const auto taken = mirror->getRoundsTaken();
    advance (pace, true);
    advance (pace, true);
    EXPECT_EQ (recorder.calls, 0);
    EXPECT_EQ (mirror->getRoundsTaken(), taken);

    // When one view goes, its recalls are no longer read, nor kept.
    {
        ConsoleMirror::Watch wide (*mirror, recallsFrom (0, 48));
        ASSERT_TRUE (pumpUntil ([this]
            { return mirror->getSnapshot().known.all(); }));
    }

    settle();
    thirdBank.setRecalls ({});
    EXPECT_EQ (mirror->getSnapshot().known, recallsFrom (0, 12));
    settle();
    advance (pace, true);
    EXPECT_EQ (recallQueries(), onceEach (recallsFrom (0, 12)));
}

TEST_F (MirrorWithConsole, ACommandGoesOutAndTheNextRoundComesAtOnce)
{
    ConsoleMirror::Watch portrait (*mirror, recallsFrom (0, 12));
    ASSERT_TRUE (pumpUntil ([this]
        { return mirror->getSnapshot().known.count() == 12; }));

    using namespace WireFrames;

    struct Case
    {
        const char* what;
        std::function<bool (ConsoleMirror&)> command;
        Bytes frame;
    };

    const Case cases[] = {
        { "stop", [] (ConsoleMirror& m)
            { return m.stop(); },
            make (sequence, 0, 0) },
        { "tap", [] (ConsoleMirror& m)
            { return m.tap(); },
            make (tap) },
        { "step", [] (ConsoleMirror& m)
            { return m.step(); },
            make (sequence, 0, 4) },
        { "forward", [] (ConsoleMirror& m)
            { return m.forward(); },
            make (sequence, 0, 3) },
        { "reverse", [] (ConsoleMirror& m)
            { return m.reverse(); },
            make (sequence, 0, 1) },
        { "bounce", [] (ConsoleMirror& m)
            { return m.bounce(); },
            make (sequence, 0, 2) },
        { "gm full on", [] (ConsoleMirror& m)
            { return m.gmFullOn(); },
            make (gmLevel, 8192) },
        { "gm fade on", [] (ConsoleMirror& m)
            { return m.gmFadeOn(); },
            make (gmFade, 3) },
        { "gm fade off", [] (ConsoleMirror& m)
            { return m.gmFadeOff(); },
            make (gmFade, -3) },
        { "gm full off", [] (ConsoleMirror& m)
            { return m.gmFullOff(); },
            make (gmLevel, 0) },
        { "recall 5", [] (ConsoleMirror& m)
            { return m.fireRecall (5); },
            make (recall, 5) },
        { "recall 47", [] (ConsoleMirror& m)
            { return m.fireRecall (47); },
            make (recall, 47) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        advance (pace, true); // each command starts a burst of its own
        settle();
        EXPECT_TRUE (c.command (*mirror));

        // The round follows the command without the clock moving.
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::frame ("pageQuery"), 2));
        EXPECT_EQ (commandFrames(), std::vector<Bytes> { c.frame });
        EXPECT_EQ (recallQueries(), onceEach (recallsFrom (0, 12)));
        settle();
    }

    EXPECT_TRUE (mirror->getSnapshot().recalls[5].active) << "recall 5 fired: its lamp shows";
    EXPECT_FALSE (mirror->getSnapshot().known[47]) << "an unwatched recall is fired but not read";

    // A second press at once waits a quarter pace for its round; a third joins it.
    settle();
    EXPECT_TRUE (mirror->fireRecall (7));
    EXPECT_TRUE (mirror->fireRecall (9));
    advance (pace / 4 - 1, false);
    EXPECT_TRUE (recallQueries().empty());
    advance (1, true);
    EXPECT_EQ (recallQueries(), onceEach (recallsFrom (0, 12)));
    EXPECT_TRUE (mirror->getSnapshot().recalls[7].active);
    EXPECT_TRUE (mirror->getSnapshot().recalls[9].active);

    // Out of range: refused, nothing sent.
    settle();

    for (const auto& refused : std::vector<std::function<bool()>> { [this]
             { return mirror->fireRecall (-1); },
             [this]
             { return mirror->fireRecall (ConsoleMirror::numRecalls); },
             [this]
             { return mirror->setPage (-1); },
             [this]
             { return mirror->setPage (ConsoleMirror::numPages); } })
        EXPECT_FALSE (refused());

    flush();
    EXPECT_TRUE (commandFrames().empty());
}

TEST_F (MirrorWithConsole, AChosenPageIsReadAtOnceWithItsNames)
{
    ConsoleMirror::Watch portrait (*mirror, recallsFrom (0, 12));
    ASSERT_TRUE (pumpUntil ([this]
        { return mirror->getSnapshot().known.count() == 12; }));
    settle();

    EXPECT_TRUE (mirror->setPage (6));
    flush();
    EXPECT_EQ (commandFrames(), std::vector<WireFrames::Bytes> { WireFrames::make (WireFrames::pageSet, 6) });
    EXPECT_EQ (mirror->getSnapshot().page, 6);
    EXPECT_EQ (mirror->getSnapshot().recalls[11].name, recallName (6, 11));
    EXPECT_TRUE (recorder.all.page);

    // The desk turns the page: the next round sees it.
    deskSays ("page 3"); // the desk counts pages from 1
    advance (pace, true);
    EXPECT_EQ (mirror->getSnapshot().page, 2);
    EXPECT_EQ (mirror->getSnapshot().recalls[0].name, recallName (2, 0));
}

TEST_F (MirrorWithConsole, TheSurveyRunsWhileAnyViewHoldsIt)
{
    EXPECT_FALSE (net->isSurveying());
    auto first = std::make_unique<ConsoleMirror::SurveyHold> (*mirror);
    auto second = std::make_unique<ConsoleMirror::SurveyHold> (*mirror);
    EXPECT_TRUE (net->isSurveying());
    first = nullptr;
    EXPECT_TRUE (net->isSurveying()) << "one view closing leaves the other's survey on";
    second = nullptr;
    EXPECT_FALSE (net->isSurveying());
}

TEST_F (MirrorWithConsole, LosingTheConsoleForgetsEverythingAndChoosingTheSameOneAgainDropsNothing)
{
    ConsoleMirror::Watch portrait (*mirror, recallsFrom (0, 12));
    ASSERT_TRUE (pumpUntil ([this]
        { return mirror->getSnapshot().known.count() == 12; }));

    const auto console127 = ConsoleRoster::Console { IpAddress::localhost, console.getTcpPort() };
    mirror->chooseConsole (console127);
    mirror->chooseConsole (console127);
    EXPECT_EQ (mirror->getChosenConsole(), console127);
    settle();
    advance (pace, true);
    EXPECT_FALSE (recorder.all.connection) << "the connection to the chosen console stood throughout";
    EXPECT_TRUE (mirror->getSnapshot().connected);

    console.kill();
    ASSERT_TRUE (pumpUntil ([this]
        { return ! mirror->getSnapshot().connected; }));
    const auto& snapshot = mirror->getSnapshot();
    EXPECT_EQ (snapshot.page, -1);
    EXPECT_TRUE (snapshot.known.none());
    EXPECT_EQ (snapshot.recalls[3], ConsoleMirror::Recall());
    EXPECT_FALSE (mirror->fireRecall (3)) << "nothing is sent without a console";
}
