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

        // The list orders by port (the consoles share an address): the first to answer has the lower.
        if (first->getTcpPort() > second->getTcpPort())
            std::swap (first, second);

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

    /** The row of console in the list, zero-based. */
    int rowOf (const ConsoleProcess& c) const { return &c == first ? 0 : 1; }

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
        bool toSecond;
    };

    const Step steps[] = {
        { "a click on the second console", true, true },
        { "the key of the first again", false, false },
        { "the key of the second again", false, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        auto* chosen = step.toSecond ? second : first;
        auto* other = step.toSecond ? first : second;
        const int row = rowOf (*chosen);
        const auto connectionsBefore = chosen->countEvents (ConsoleProcess::event ("connected"));
        const auto lookBefore = statusLook();

        openList();

        if (step.byClick)
            driver().click (panel().consoleListRow (row, 2).getCentre());
        else
            ASSERT_TRUE (driver().pressKey ((WindowDriver::KeySymbol) (XK_1 + row)));

        ASSERT_TRUE (chosen->waitForCount (ConsoleProcess::event ("connected"), connectionsBefore + 1, eventTimeoutMs))
            << "the link did not move to the console chosen";

        // The status names the console now in use: it reads otherwise than before.
        EXPECT_TRUE (waitUntil ([&]
            { return statusLook() != lookBefore; }))
            << "the status did not change with the console";
        session->shoot (std::string ("chosen-") + (step.toSecond ? "second" : "first"));

        expectStopReaches (*chosen, *other);
    }
}

// The connected console's row is told by its colour: light where the others are dark.
bool looksConnected (std::uint32_t argb)
{
    return ((argb >> 16) & 0xff) > 0x90;
}

/** Corvel started by the fixture itself: its arguments, and what the responder names. */
class ListedConsoles : public WindowTest
{
protected:
    bool startsAtOnce() const override { return false; }

    void startWith (const std::vector<std::string>& arguments, std::vector<PollResponder::Bytes> replies)
    {
        responder.setReplies (std::move (replies));
        ASSERT_TRUE (session->start (arguments)) << session->getError();
        waitForFirstRefresh();
        ASSERT_TRUE (driver().setGeometry (juce::Rectangle<int> (40, 40, portraitSize.getWidth(), portraitSize.getHeight())));
        driver().focusWindow();
        ASSERT_TRUE (console->waitForEvent (ConsoleProcess::event ("connected"), eventTimeoutMs));
    }

    void openList()
    {
        const auto polls = responder.getPollCount();
        ASSERT_TRUE (driver().pressKey (XK_c));
        ASSERT_TRUE (waitUntil ([&]
            { return responder.getPollCount() > polls; }))
            << "no poll while the list was open";
        std::this_thread::sleep_for (std::chrono::milliseconds (2 * ConsoleListComponent::refreshMs));
        settledPicture();
    }

    /** Which of the rows in view, zero-based, look connected, in a list of this many consoles. */
    std::vector<int> connectedRows (int consoles)
    {
        std::vector<int> rows;

        for (int row = 0; row < std::min (consoles, ConsoleListComponent::maxShown); ++row)
        {
            const auto area = panel().consoleListRow (row, consoles);

            if (looksConnected (driver().pixelAt ({ area.getX() + 6, area.getCentreY() })))
                rows.push_back (row);
        }

        return rows;
    }

    PollResponder responder;
};

TEST_F (ListedConsoles, TwelveRefusingConsolesBeforeTheRealOneLeaveItListedAndInView)
{
    ASSERT_TRUE (responder.isOpen());
    console = startConsole ({ "--udp-port", "0" });
    ASSERT_NE (console, nullptr);

    // Ports where nothing listens, all below the console's own: its row is the last of 13.
    std::vector<PollResponder::Bytes> replies;

    for (int port = 1; port <= 12; ++port)
        replies.push_back (WireFrames::discoveryReply (0x7f000001u, port));

    replies.push_back (WireFrames::discoveryReply (0x7f000001u, console->getTcpPort()));
    startWith ({}, replies);
    driver().moveTo ({ 0, 0 }); // the pointer off the rows, which it would light

    openList();
    session->shoot ("thirteen-consoles");
    EXPECT_EQ (connectedRows (13), std::vector<int> { ConsoleListComponent::maxShown - 1 })
        << "the connected console, the thirteenth, is not marked in the last row in view";
}

TEST_F (ListedConsoles, APinnedConsoleIsMarkedAndChoosingItKeepsTheConnection)
{
    ASSERT_TRUE (responder.isOpen());
    console = startConsole ({ "--udp-port", "0" });
    auto* other = startConsole ({ "--udp-port", "0" });
    ASSERT_TRUE (console != nullptr && other != nullptr);

    // The connected console is listed as the list opens, the other once the
    // list's survey hears it; pinning the one with the lower port puts it
    // first either way.
    if (console->getTcpPort() > other->getTcpPort())
        std::swap (console, other);

    startWith ({ "--console", "localhost:" + std::to_string (console->getTcpPort()) },
        { WireFrames::discoveryReply (0x7f000001u, console->getTcpPort()), WireFrames::discoveryReply (0x7f000001u, other->getTcpPort()) });
    driver().moveTo ({ 0, 0 });

    openList();
    session->shoot ("pinned");
    const int row = 0;
    EXPECT_EQ (connectedRows (2), std::vector<int> { row }) << "the pinned console is not marked as connected";

    const auto since = ConsoleEvents::mark (*console);
    ASSERT_TRUE (driver().pressKey ((WindowDriver::KeySymbol) (XK_1 + row)));
    std::this_thread::sleep_for (std::chrono::milliseconds (4 * strayFrameWindowMs));
    EXPECT_EQ (console->countEvents (ConsoleProcess::event ("connected")), 1) << "choosing the connected console connected again";
    EXPECT_EQ (other->countEvents (ConsoleProcess::event ("connected")), 0);

    // The link still stands: a press reaches the console.
    driver().click (panel().element (Layout::stopButton).getCentre());
    EXPECT_TRUE (waitUntil ([&]
        { return ! ConsoleEvents::commandFramesSince (*console, since).empty(); }))
        << "the stop button's frame did not reach the pinned console";
}
} // namespace
