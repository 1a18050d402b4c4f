#pragma once

#include "PanelTestUtils.h"

#include "consoles/ConsoleProcess.h"
#include "ui/LivePanelComponent.h"
#include "wire/WireFrames.h"

#include <BinaryData.h>

#include <memory>
#include <set>

/**
    A live panel whose LpNet is connected to the simulated console, which
    plays a show whose recall names tell their page and number ("p3r17").
    SetUp waits until the panel shows "Connected" and has read its first
    twelve recalls, then stops the panel's timer, so that rounds of queries
    go out only when a test ticks (tick()) or asks for them, and forgets the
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

        panel = std::make_unique<LivePanelComponent> (&net);
        ASSERT_TRUE (PanelTestUtils::pumpUntil ([this]
            { return text ("connect label") == "Connected"; },
            30000));
        panel->stopTimer();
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
        the panel has shown the replies to its round in flight, and to any round
        that round's end let go. The marker is a query for a recall number the
        panel never asks for: the link and the console keep one connection's
        frames and replies in order. */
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
        } while (panel->getState().isRoundInFlight());
    }

    /** One tick of the panel's timer, and the round it may send, shown. */
    void tick()
    {
        panel->timerCallback();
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

    juce::TemporaryFile showFile { ".txt" };
    ConsoleProcess console;
    LpNet net;
    std::unique_ptr<LivePanelComponent> panel;
};
