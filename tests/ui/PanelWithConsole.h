#pragma once

#include "PanelTestUtils.h"

#include "consoles/ConsoleProcess.h"
#include "mirror/RoundClock.h"
#include "ui/LivePanelComponent.h"
#include "wire/WireFrames.h"

#include <BinaryData.h>

#include <atomic>
#include <memory>
#include <set>

/**
    A live panel on a mirror whose LpNet is connected to the simulated
    console, which plays a show whose recall names tell their page and number
    ("p3r17"). The link's rounds are paced by a clock the test holds, so a
    round goes only when the mirror asks for one at once (a press, a bank, a
    page) or when a test moves the clock a pace on (tick()). SetUp waits until
    the panel shows "Connected" and its first twelve recalls, and forgets the
    console's events so far.
*/
class PanelWithConsole : public ::testing::Test
{
protected:
    static juce::String recallName (int page, int recall) { return "p" + juce::String (page) + "r" + juce::String (recall); }

    void SetUp() override
    {
        juce::StringArray names;

        for (int page = 0; page < 24; ++page)
            for (int recall = 0; recall < 48; ++recall)
                names.add (recallName (page, recall));

        ASSERT_TRUE (showFile.getFile().replaceWithText (names.joinIntoString ("\n") + "\n"));
        ASSERT_TRUE (console.start ({ "--show", showFile.getFile().getFullPathName().toStdString() })) << console.getError();

        panel = std::make_unique<LivePanelComponent> (mirror);
        ASSERT_TRUE (PanelTestUtils::pumpUntil ([this]
            { return text ("connect label") == "Connected"; },
            30000));
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::frame ("recallQuery"), 12));
        settle();
        ASSERT_EQ (recallText (12), recallName (0, 11));
    }

    void TearDown() override { panel = nullptr; }

    juce::String text (const juce::String& labelName) { return PanelTestUtils::label (*panel, labelName)->getText(); }

    juce::String recallText (int number) { return PanelTestUtils::recallLabel (*panel, number)->getText(); }

    juce::Button& button (const juce::String& name) { return *PanelTestUtils::findChild<juce::Button> (*panel, name); }

    /** Waits until the console has reported everything sent so far, then forgets it. */
    void settle()
    {
        flushEvents();
        console.clearEvents();
    }

    /** Waits until every frame sent so far has been reported by the console and
        the panel has shown the replies to the round in flight, and to any
        round due at once. The marker is a query for a recall number the mirror
        never asks for: the link and the console keep one connection's frames
        and replies in order. */
    void flushEvents()
    {
        do
        {
            const int marker = firstMarkerRecall + markersSent++;
            LpNet::RecallInfo info;
            ASSERT_TRUE (net.getRecall (marker, info));
            ASSERT_TRUE (console.waitForEvent ([marker] (const juce::var& e)
                { return ConsoleProcess::frame ("recallQuery") (e) && (int) e.getProperty ("recall", -1) == marker; }));

            // The replies before the marker's are posted to the message thread by now.
            PanelTestUtils::drainMessages();
        } while (net.isRoundDueOrInFlight());
    }

    /** One pace of the mirror's rounds, and the round then due, shown. */
    void tick()
    {
        roundClockMs += (juce::uint32) RoundClock::paceMs;
        flushEvents();
    }

    /** Reads the page and the visible recalls again and shows them. */
    void refresh()
    {
        panel->updatePage();
        flushEvents();
    }

    /** Recall numbers queried since the last settle(), in order. */
    std::vector<int> recallQueries() const
    {
        std::vector<int> numbers;

        for (const auto& e : console.eventsSnapshot())
            if (ConsoleProcess::frame ("recallQuery") (e) && (int) e.getProperty ("recall", -1) < firstMarkerRecall)
                numbers.push_back ((int) e.getProperty ("recall", -1));

        return numbers;
    }

    /** Raw bytes of every frame of the given command since the last settle(). */
    std::vector<WireFrames::Bytes> framesOf (const juce::String& command) const
    {
        std::vector<WireFrames::Bytes> frames;

        for (const auto& e : console.eventsSnapshot())
        {
            if (! ConsoleProcess::frame (command) (e))
                continue;

            frames.push_back (WireFrames::fromJson (e.getProperty ("bytes", {})));
        }

        return frames;
    }

    /** Every frame since the last settle() other than queries. */
    std::vector<WireFrames::Bytes> commandFrames() const
    {
        std::vector<WireFrames::Bytes> frames;

        for (const auto& e : console.eventsSnapshot())
        {
            if (! ConsoleProcess::event ("frame") (e) || ConsoleProcess::frame ("pageQuery") (e)
                || ConsoleProcess::frame ("recallQuery") (e))
                continue;

            frames.push_back (WireFrames::fromJson (e.getProperty ("bytes", {})));
        }

        return frames;
    }

    static std::vector<int> range (int first, int count)
    {
        std::vector<int> numbers;

        for (int i = 0; i < count; ++i)
            numbers.push_back (first + i);

        return numbers;
    }

    static constexpr int firstMarkerRecall = 1000;
    int markersSent = 0;

    static LpNet::Hooks clockedBy (std::atomic<juce::uint32>& clock)
    {
        LpNet::Hooks hooks;
        hooks.roundClock = [&clock]
        { return clock.load(); };
        return hooks;
    }

    juce::TemporaryFile showFile { ".txt" };
    ConsoleProcess console;
    std::atomic<juce::uint32> roundClockMs { 100000 };
    LpNet net { clockedBy (roundClockMs) };
    ConsoleMirror mirror { net };
    std::unique_ptr<LivePanelComponent> panel;
};
