// The console list over the live panel, against two simulated consoles that
// a fake poll responder announces together (each console answers no poll of
// its own), on the private network's loopback.

#include "PanelTestUtils.h"

#include "consoles/ConsoleProcess.h"
#include "consoles/PollResponder.h"
#include "network/TestNetwork.h"
#include "ui/ConsoleListComponent.h"
#include "ui/PanelKeys.h"
#include "wire/WireFrames.h"

using namespace PanelTestUtils;

namespace
{
constexpr juce::uint32 loopback = 0x7f000001u;

class ConsoleList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_PRIVATE_NETWORK();
        ASSERT_TRUE (responder.isOpen());

        for (auto* console : { &first, &second })
            ASSERT_TRUE (console->start ({ "--udp-port", "0" })) << console->getError();
    }

    void TearDown() override { panel = nullptr; }

    /** Has the responder name the consoles given, then starts the panel and waits until it is connected. */
    void startPanel (std::vector<ConsoleProcess*> announced)
    {
        std::vector<PollResponder::Bytes> replies;

        for (auto* console : announced)
            replies.push_back (WireFrames::discoveryReply (loopback, console->getTcpPort()));

        responder.setReplies (replies);
        net.connect();
        panel = std::make_unique<LivePanelComponent> (mirror);
        ASSERT_TRUE (pumpUntil ([this]
            { return statusText().startsWith ("Connected"); },
            30000));
    }

    static juce::String describe (const ConsoleProcess& console) { return "127.0.0.1:" + juce::String (console.getTcpPort()); }

    static ConsoleRoster::Console consoleOf (const ConsoleProcess& console)
    {
        return { IpAddress ("127.0.0.1"), console.getTcpPort() };
    }

    juce::Label& status() { return *label (*panel, "connect label"); }
    juce::String statusText() { return status().getText(); }

    ConsoleListComponent* list() { return findChild<ConsoleListComponent> (*panel, ConsoleListComponent::componentName); }

    void pressKey (const juce::KeyPress& key)
    {
        panel->keyPressed (key);
        panel->keyStateChanged (false);
        drainMessages();
    }

    /** A key for the open list, as the focus sends it: to the list, and up to the panel if it is not the list's. */
    void pressKeyInList (const juce::KeyPress& key)
    {
        if (! list()->keyPressed (key))
            panel->keyPressed (key);

        panel->keyStateChanged (false);
        drainMessages();
    }

    /** A click's release on the status as the panel hears it: as a listener of the label. */
    void clickStatus()
    {
        panel->mouseUp (mouseEventOn (status(), juce::ModifierKeys::leftButtonModifier));
        drainMessages();
    }

    void openWithC() { pressKey (juce::KeyPress ('c')); }

    /** Waits until the open list shows count consoles. */
    bool listShows (size_t count)
    {
        return pumpUntil ([this, count]
            { return list() != nullptr && list()->getShownConsoles().size() == count; },
            20000);
    }

    /** Commands other than queries that reached console since its events were last cleared. */
    static int commandsAt (const ConsoleProcess& console)
    {
        int commands = 0;

        for (const auto& e : console.eventsSnapshot())
            if (ConsoleProcess::event ("frame") (e) && ! ConsoleProcess::frame ("pageQuery") (e) && ! ConsoleProcess::frame ("recallQuery") (e))
                ++commands;

        return commands;
    }

    PollResponder responder;
    ConsoleProcess first;
    ConsoleProcess second;
    LpNet net;
    ConsoleMirror mirror { net };
    std::unique_ptr<LivePanelComponent> panel;
};
} // namespace

TEST_F (ConsoleList, OpensWithCOrAClickOnTheStatusShowsBothAndEscapeSendsNothing)
{
    startPanel ({ &first, &second });
    ASSERT_TRUE (first.waitForEvent (ConsoleProcess::event ("connected")));

    struct Case
    {
        const char* what;
        std::function<void()> open;
    };

    const Case cases[] = {
        { "key C", [this]
            { openWithC(); } },
        { "a click on the status", [this]
            { clickStatus(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        first.clearEvents();
        second.clearEvents();
        const auto pollsBefore = responder.getPollCount();

        c.open();
        ASSERT_NE (list(), nullptr) << "no list opened";
        EXPECT_EQ (list()->getBounds(), panel->getLocalBounds());
        ASSERT_TRUE (listShows (2));

        const auto& shown = list()->getShownConsoles();
        EXPECT_EQ (shown[0].console, consoleOf (first));
        EXPECT_EQ (shown[1].console, consoleOf (second));
        EXPECT_TRUE (list()->getEntryButton (0)->getButtonText().contains ("(connected)")) << list()->getEntryButton (0)->getButtonText();
        EXPECT_FALSE (list()->getEntryButton (1)->getButtonText().contains ("(connected)"));
        EXPECT_TRUE (list()->getEntryButton (1)->getButtonText().contains (describe (second)));
        EXPECT_TRUE (list()->getEmptyText().isEmpty());

        // While the list is open the link polls, though it is connected.
        EXPECT_TRUE (pumpUntil ([&]
            { return responder.getPollCount() > pollsBefore; },
            20000))
            << "no poll while the list was open";

        pressKeyInList (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_EQ (list(), nullptr) << "Escape left the list open";

        pumpFor (300);
        EXPECT_EQ (net.getChosenConsole(), std::nullopt);
        EXPECT_EQ (net.getConsoleDescription(), describe (first));
        EXPECT_EQ (commandsAt (first), 0);
        EXPECT_EQ (second.countEvents (ConsoleProcess::event ("connected")), 0);
    }
}

TEST_F (ConsoleList, NothingUnderTheListActs)
{
    startPanel ({ &first, &second });
    openWithC();
    ASSERT_TRUE (listShows (2));
    first.clearEvents();

    // Panel keys and buttons under the list do nothing; a second C opens no second list.
    for (const auto& key : { juce::KeyPress ('t'), juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('p'), juce::KeyPress ('c'), juce::KeyPress ('u') })
        pressKeyInList (key);

    quickClick (*findChild<juce::Button> (*panel, "stop button"));
    clickStatus();
    drainMessages();

    int lists = 0;

    for (auto* child : panel->getChildren())
        lists += child->getName() == ConsoleListComponent::componentName ? 1 : 0;

    EXPECT_EQ (lists, 1);
    EXPECT_EQ (overlaysOpen (*panel), 0) << "another overlay opened under the list";

    panel->setVisible (true);
    const auto stopCentre = findChild<juce::Button> (*panel, "stop button")->getBounds().getCentre();
    const auto* hit = panel->getComponentAt (stopCentre);
    EXPECT_TRUE (hit == list() || list()->isParentOf (hit));

    pressKeyInList (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpFor (300);
    EXPECT_EQ (commandsAt (first), 0);
}

TEST_F (ConsoleList, ADigitConnectsToItsConsoleAndAnyConsoleClearsTheChoice)
{
    startPanel ({ &first, &second });
    ASSERT_EQ (net.getConsoleDescription(), describe (first));

    openWithC();
    ASSERT_TRUE (listShows (2));
    pressKeyInList (juce::KeyPress ('2'));
    EXPECT_EQ (list(), nullptr) << "choosing left the list open";

    ASSERT_TRUE (second.waitForEvent (ConsoleProcess::event ("connected")));
    EXPECT_EQ (net.getChosenConsole(), std::optional<ConsoleRoster::Console> (consoleOf (second)));
    ASSERT_TRUE (pumpUntil ([this]
        { return net.getConsoleDescription() == describe (second) && statusText().startsWith ("Connected"); },
        20000));

    // The panel's reads now go to the second console.
    second.clearEvents();
    panel->updatePage();
    EXPECT_TRUE (second.waitForEvent (ConsoleProcess::frame ("pageQuery")));

    // A button press, too.
    first.clearEvents();
    pressKey (juce::KeyPress ('t'));
    EXPECT_TRUE (second.waitForEvent (ConsoleProcess::frame ("tap")));
    EXPECT_EQ (commandsAt (first), 0);

    // The list marks the second as connected now; 0 goes back to any console.
    openWithC();
    ASSERT_TRUE (listShows (2));
    ASSERT_TRUE (pumpUntil ([this]
        { return list()->getEntryButton (1)->getButtonText().contains ("(connected)"); }));
    EXPECT_FALSE (list()->getEntryButton (0)->getButtonText().contains ("(connected)"));

    pressKeyInList (juce::KeyPress ('0'));
    EXPECT_EQ (list(), nullptr);
    EXPECT_EQ (net.getChosenConsole(), std::nullopt);
    EXPECT_TRUE (pumpUntil ([this]
        { return statusText().startsWith ("Connected"); },
        20000));
}

TEST_F (ConsoleList, TheStatusNamesTheConsoleOnlyWhenSeveralAnswer)
{
    struct Case
    {
        const char* what;
        std::vector<ConsoleProcess*> announced;
    };

    for (const auto& c : { Case { "one console", { &first } }, Case { "two consoles", { &first, &second } } })
    {
        SCOPED_TRACE (c.what);
        panel = nullptr;
        net.disconnect (false);
        startPanel (c.announced);

        const auto connected = describe (first);

        if (c.announced.size() == 1)
        {
            // The same as ever: nothing says how many consoles there are.
            EXPECT_EQ (statusText(), "Connected");
            EXPECT_EQ (status().getTooltip(), "Connected to the console at " + connected);
            EXPECT_TRUE (status().getTitle().isEmpty());
            continue;
        }

        // The search may connect before the second reply is in; the list's
        // survey hears both for certain.
        openWithC();
        ASSERT_TRUE (listShows (2));
        pressKeyInList (juce::KeyPress (juce::KeyPress::escapeKey));

        // Both consoles share an address here, so the port tells them apart.
        ASSERT_TRUE (pumpUntil ([this, connected]
            { return statusText() == "Connected: " + connected; },
            20000))
            << statusText() << " answering " << net.countAnsweringConsoles() << " listed " << (int) net.getConsoles().size();
        const auto tip = status().getTooltip();
        EXPECT_TRUE (tip.contains (connected)) << tip;
        EXPECT_TRUE (tip.contains ("one of 2 consoles")) << tip;
        EXPECT_TRUE (tip.contains ("press " + PanelKeys::keyNameFor (PanelKeys::Action::consoleList) + " or click")) << tip;
        EXPECT_EQ (status().getTitle(), tip);
    }
}

TEST_F (ConsoleList, WithNothingAnsweringTheListSaysWhereItPolled)
{
    responder.setReplies ({});
    panel = std::make_unique<LivePanelComponent> (mirror);
    openWithC();
    ASSERT_NE (list(), nullptr);

    ASSERT_TRUE (pumpUntil ([this]
        { return list()->getEmptyText().contains ("127.0.0.1"); },
        20000))
        << list()->getEmptyText();
    EXPECT_TRUE (list()->getShownConsoles().empty());
    EXPECT_TRUE (list()->getEmptyText().contains ("--console HOST")) << list()->getEmptyText();
    EXPECT_EQ (statusText(), "Searching...");

    // 0 with nothing listed still means any console; a digit without a console does nothing.
    pressKeyInList (juce::KeyPress ('3'));
    EXPECT_NE (list(), nullptr);
    pressKeyInList (juce::KeyPress ('0'));
    EXPECT_EQ (list(), nullptr);
    EXPECT_EQ (net.getChosenConsole(), std::nullopt);
}
