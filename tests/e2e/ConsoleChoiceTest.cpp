// The console list in the real window, against two simulated consoles that a
// fake poll responder announces together (neither answers polls itself).

#include "WindowTestFixture.h"

#include "consoles/PollResponder.h"
#include "ui/ConsoleListComponent.h"

namespace
{
using namespace WindowTesting;

class TwoConsoles : public WindowTest
{
protected:
    bool startsAtOnce() const override { return false; }

    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE (HasFailure());
        ASSERT_TRUE (responder.isOpen());

        first = startConsole ({ "--udp-port", "0" });
        second = startConsole ({ "--udp-port", "0" });
        ASSERT_TRUE (first != nullptr && second != nullptr);
        console = first;

        responder.setReplies ({ WireFrames::discoveryReply (0x7f000001u, first->getTcpPort()),
            WireFrames::discoveryReply (0x7f000001u, second->getTcpPort()) });
        ASSERT_TRUE (session->start ({})) << session->getError();
        // Placed once it has shown its first refresh, so the window is up to take its geometry.
        waitForFirstRefresh();
        ASSERT_TRUE (driver().setGeometry (juce::Rectangle<int> (40, 40, portraitSize.getWidth(), portraitSize.getHeight())));
        driver().focusWindow();
    }

    /** Opens the list with C, or with a click on the status line, and waits
        until the survey it starts has polled, so both consoles are listed. */
    void openList (bool byClick = false)
    {
        const auto before = settledPicture();
        const auto polls = responder.getPollCount();

        if (byClick)
            driver().click (panel().element (Layout::connectLabel).getCentre());
        else
            ASSERT_TRUE (driver().pressKey (XK_c));

        ASSERT_TRUE (waitUntil ([&]
            { return changeFrom (before) > 0.2; }))
            << (byClick ? "a click on the status" : "C") << " opened no list";
        ASSERT_TRUE (waitUntil ([&]
            { return responder.getPollCount() > polls; }))
            << "no poll while the list was open";
        std::this_thread::sleep_for (std::chrono::milliseconds (2 * ConsoleListComponent::refreshMs));
        settledPicture();
    }

    /** Every command frame console heard since its mark. */
    static Frames framesAt (const ConsoleProcess& c, size_t since) { return ConsoleEvents::commandFramesSince (c, since); }

    /** Clicks the stop button and expects its frame at to alone. */
    void expectStopReaches (const ConsoleProcess& to, const ConsoleProcess& notTo)
    {
        const auto sinceTo = ConsoleEvents::mark (to);
        const auto sinceNotTo = ConsoleEvents::mark (notTo);
        driver().click (panel().element (Layout::stopButton).getCentre());
        EXPECT_TRUE (waitUntil ([&]
            { return ! framesAt (to, sinceTo).empty(); }))
            << "the stop button's frame did not reach the chosen console";
        std::this_thread::sleep_for (std::chrono::milliseconds (strayFrameWindowMs));
        EXPECT_EQ (framesAt (to, sinceTo), Frames { stopFrame });
        EXPECT_TRUE (framesAt (notTo, sinceNotTo).empty()) << "a frame went to the console not chosen";
    }

    std::uint64_t statusLook() { return settledHash (panel().element (Layout::connectLabel)); }

    PollResponder responder;
    ConsoleProcess* first = nullptr;
    ConsoleProcess* second = nullptr;
};

TEST_F (TwoConsoles, EscapeClosesTheListAndSendsNothing)
{
    for (const bool byClick : { false, true })
    {
        SCOPED_TRACE (byClick ? "opened by a click on the status" : "opened by C");
        const auto before = settledPicture();
        const auto sinceFirst = ConsoleEvents::mark (*first);
        openList (byClick);
        session->shoot ("list-open");

        ASSERT_TRUE (driver().pressKey (XK_Escape));
        EXPECT_TRUE (waitUntil ([&]
            { return changeFrom (before) < 0.05; }))
            << "Escape did not close the list";
        std::this_thread::sleep_for (std::chrono::milliseconds (strayFrameWindowMs));

        EXPECT_TRUE (framesAt (*first, sinceFirst).empty());
        EXPECT_EQ (second->countEvents (ConsoleProcess::event ("connected")), 0) << "Escape moved the link";
        expectStopReaches (*first, *second);
    }
}

TEST_F (TwoConsoles, ChoosingTheSecondMovesTheLinkTheFramesAndTheStatusThere)
{
    struct Step
    {
        const char* what;
        bool byClick; // on the console's row; otherwise its digit key
        int row; // zero-based, in the order the consoles answered
    };

    const Step steps[] = {
        { "a click on the second console", true, 1 },
        { "key 1 for the first again", false, 0 },
        { "key 2 for the second again", false, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        auto* chosen = step.row == 0 ? first : second;
        auto* other = step.row == 0 ? second : first;
        const auto connectionsBefore = chosen->countEvents (ConsoleProcess::event ("connected"));
        const auto lookBefore = statusLook();

        openList();

        if (step.byClick)
            driver().click (panel().consoleListRow (step.row, 2).getCentre());
        else
            ASSERT_TRUE (driver().pressKey ((WindowDriver::KeySymbol) (XK_1 + step.row)));

        ASSERT_TRUE (chosen->waitForCount (ConsoleProcess::event ("connected"), connectionsBefore + 1, eventTimeoutMs))
            << "the link did not move to the console chosen";

        // The status names the console now in use: it reads otherwise than before.
        EXPECT_TRUE (waitUntil ([&]
            { return statusLook() != lookBefore; }))
            << "the status did not change with the console";
        session->shoot (std::string ("chosen-") + std::to_string (step.row + 1));

        expectStopReaches (*chosen, *other);
    }
}
} // namespace
