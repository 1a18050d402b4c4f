#include "PanelTestUtils.h"

#include "consoles/ConsoleProcess.h"

#include <chrono>

using namespace PanelTestUtils;

namespace
{
// Every visible descendant lies inside its parent; returns the first that does not.
juce::String firstChildOutside (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (! parent.getLocalBounds().contains (child->getBounds()))
            return child->getName() + " at " + child->getBounds().toString() + " in " + parent.getLocalBounds().toString();

        if (auto inner = firstChildOutside (*child); inner.isNotEmpty())
            return inner;
    }

    return {};
}

// Sizes at the window's limits and on both sides of each layout boundary
// (portrait below width == height, wide from 1000 pixels).
const juce::Point<int> edgeSizes[] = {
    { 100, 100 },
    { 8192, 8192 },
    { 100, 8192 },
    { 8192, 100 },
    { 999, 999 },
    { 1000, 1000 },
    { 999, 1000 },
    { 1000, 999 },
    { 1000, 1001 },
    { 1001, 1000 },
    { 101, 100 },
    { 100, 101 },
    { 998, 100 },
    { 999, 100 },
    { 1000, 100 },
    { 320, 480 },
};

juce::Image paintAll (juce::Component& panel)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (LivePanelStress, LimitsAndRapidResizesKeepEveryChildInside)
{
    LpNet net;
    ConsoleMirror mirror { net };
    LivePanelComponent panel { mirror };

    for (const auto& size : edgeSizes)
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);
        EXPECT_EQ (firstChildOutside (panel), juce::String());
    }

    // Painting at both limits, the largest once (a 256 MB image).
    panel.setSize (100, 100);
    EXPECT_EQ (paintAll (panel).getPixelAt (99, 99).getARGB(), 0xff233845u);
    panel.setSize (8192, 8192);
    EXPECT_EQ (paintAll (panel).getPixelAt (8191, 8191).getARGB(), 0xff233845u);

    // Rapid changes of shape, each crossing a boundary, with the overlays open too.
    juce::Random random (6454);
    for (int round = 0; round < 3; ++round)
    {
        // Round 1 with the page picker open, round 2 with the About view.
        if (round > 0)
        {
            panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // closes whatever overlay is open
            quickClick (*findChild<juce::Button> (panel, round == 1 ? "page button" : "info button"));
        }

        for (int i = 0; i < 200; ++i)
        {
            const auto& edge = edgeSizes[(size_t) random.nextInt ((int) std::size (edgeSizes))];
            const int w = juce::jlimit (100, 8192, edge.x + random.nextInt ({ -3, 4 }));
            const int h = juce::jlimit (100, 8192, edge.y + random.nextInt ({ -3, 4 }));
            panel.setSize (w, h);

            const auto outside = firstChildOutside (panel);
            ASSERT_EQ (outside, juce::String()) << "at " << w << " x " << h << " in round " << round;
        }

        if (round > 0)
        {
            ASSERT_EQ (overlaysOpen (panel), 1) << "the overlay did not open";
        }
    }
}

TEST (LivePanelStress, ButtonsPressedWhileTheLinkIsDownSendNothingAndReturnAtOnce)
{
    ConsoleProcess first;
    ASSERT_TRUE (first.start()) << first.getError();

    LpNet net;

    ConsoleMirror mirror { net };
    auto panel = std::make_unique<LivePanelComponent> (mirror);
    auto connectText = [&panel]
    { return label (*panel, "connect label")->getText(); };

    ASSERT_TRUE (pumpUntil ([&]
        { return connectText() == "Connected"; },
        30000));

    first.kill();
    ASSERT_TRUE (pumpUntil ([&]
        { return connectText() == "Searching..."; },
        30000));

    // Every command button, the 36 hidden recall buttons included; the
    // function button refreshes over the dead link too.
    juce::Array<juce::Button*> pressed;

    for (auto* child : panel->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getName() != "page button" && b->getName() != "info button")
            pressed.add (b);

    ASSERT_EQ (pressed.size(), 59);
    ASSERT_FALSE (net.isConnected());

    const auto start = std::chrono::steady_clock::now();

    for (auto* b : pressed)
    {
        {
            MouseButtonHeld held;
            b->setState (juce::Button::buttonDown);
        }
        b->setState (juce::Button::buttonNormal);

        if (b->getName() == "function button")
            quickClick (*b);
    }

    // Nothing waits for a connection: a press that blocked on the dead link
    // would take a second or more each.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
    EXPECT_LT (elapsed.count(), 10000) << "pressing " << pressed.size() << " buttons took " << elapsed.count() << " ms";

    // A console that comes back later hears only the panel's refresh queries.
    ConsoleProcess again;
    ASSERT_TRUE (again.start()) << again.getError();
    ASSERT_TRUE (pumpUntil ([&]
        { return connectText().startsWith ("Connected"); }, // may name it: the old one answered lately
        30000));

    LpNet::RecallInfo info;
    ASSERT_TRUE (net.getRecall (1000, info)); // the console handles one connection's frames in order
    ASSERT_TRUE (again.waitForEvent ([] (const juce::var& e)
        { return ConsoleProcess::frame ("recallQuery") (e) && (int) e.getProperty ("recall", -1) == 1000; }));

    for (const auto& e : again.eventsSnapshot())
    {
        if (ConsoleProcess::event ("frame") (e))
        {
            EXPECT_TRUE (ConsoleProcess::frame ("pageQuery") (e) || ConsoleProcess::frame ("recallQuery") (e))
                << "sent after the link came back: " << juce::JSON::toString (e, true);
        }
    }

    panel = nullptr;
}
