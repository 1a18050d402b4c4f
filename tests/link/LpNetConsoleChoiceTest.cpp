// Several consoles answering one poll: the link connects to the first, sees
// them all, and keeps to the one the operator chose.

#include "LinkTestBase.h"

#include <algorithm>

namespace
{
ConsoleRoster::Console onLoopback (const TcpListener& listener)
{
    return { IpAddress (0x7f000001u), listener.getPort() };
}

// Keeps the order of the entries, so a comparison of more than one port needs sorting first.
// Passing false picks out consoles that are listed but not answering.
std::vector<int> portsOf (const std::vector<ConsoleRoster::Entry>& entries, bool answering)
{
    std::vector<int> ports;

    for (const auto& entry : entries)
        if (entry.answering == answering)
            ports.push_back (entry.console.port);

    return ports;
}
} // namespace

class LpNetConsoleChoice : public LinkTestBase
{
protected:
    void SetUp() override
    {
        LinkTestBase::SetUp();

        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before more sockets are opened.
        if (IsSkipped())
            return;

        second = std::make_unique<TcpListener>();
        third = std::make_unique<TcpListener>();
        ASSERT_TRUE (second->isOpen() && third->isOpen());
    }

    // One poll draws one reply for each console, in the order given. That order decides which
    // console is the first to answer.
    void answerWith (const std::vector<const TcpListener*>& consoles)
    {
        std::vector<PollResponder::Bytes> replies;

        for (const auto* console : consoles)
            replies.push_back (WireFrames::discoveryReply (0x7f000001u, console->getPort()));

        responder->setReplies (replies);
    }

    ::testing::AssertionResult listsAnswering (std::vector<int> ports)
    {
        // Both sides are sorted, so the order of the roster does not matter, but a missing, extra
        // or repeated port still fails the comparison.
        std::sort (ports.begin(), ports.end());
        std::vector<int> listed;

        // Counts the sleeps alone, so the real wait can run somewhat past deadlineMs.
        for (int waited = 0; waited < deadlineMs; waited += 20)
        {
            listed = portsOf (link->getConsoles(), true);
            std::sort (listed.begin(), listed.end());

            if (listed == ports)
                return ::testing::AssertionSuccess();

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return ::testing::AssertionFailure() << "listed " << ::testing::PrintToString (listed);
    }

    // Held by pointer so that a test can close one of them midway with reset().
    std::unique_ptr<TcpListener> second, third;
};

TEST_F (LpNetConsoleChoice, ConnectsToTheFirstThatAnswersAndTheSurveyListsEveryOne)
{
    for (const size_t count : { 2u, 3u })
    {
        SCOPED_TRACE (std::to_string (count) + " consoles");
        std::vector<const TcpListener*> consoles { listener.get(), second.get(), third.get() };
        // Cuts from the end, so the fixture's own listener stays first: a count of 2 leaves
        // listener and second.
        consoles.resize (count);
        answerWith (consoles);

        ASSERT_TRUE (startConnected()) << "the first that answered";
        EXPECT_EQ (link->getConsoleDescription(), onLoopback (*listener).describe());

        std::vector<int> ports;

        for (const auto* console : consoles)
            ports.push_back (console->getPort());

        link->setSurveying (true);
        EXPECT_TRUE (listsAnswering (ports));
        EXPECT_EQ (link->getConsoleDescription(), onLoopback (*listener).describe()) << "the survey connects to none";
        EXPECT_EQ (link->countAnsweringConsoles(), (int) count);
        EXPECT_EQ (link->getPolledAddresses().size(), 1) << "loopback alone in the private network";

        // The link goes first. If peer were closed while the link still ran, the link would see a
        // drop and could start to reconnect during the next round's setup.
        link.reset();
        peer.reset();
    }
}

TEST_F (LpNetConsoleChoice, TheSurveyHearsConsolesThatAnswerLate)
{
    answerWith ({ listener.get() });
    ASSERT_TRUE (startConnected());

    // Within the interface's second, long after the search's wait for a reply.
    const auto late = [] (const TcpListener& console, int delayMs)
    { return PollResponder::Reply { WireFrames::discoveryReply (0x7f000001u, console.getPort()), 0, delayMs }; };
    const std::vector<PollResponder::Reply> replies { late (*second, 300), late (*third, 900) };
    responder->setScript ([replies] (size_t, const PollResponder::Poll&)
        { return replies; });

    link->setSurveying (true);
    EXPECT_TRUE (listsAnswering ({ listener->getPort(), second->getPort(), third->getPort() }));
}

TEST_F (LpNetConsoleChoice, AChoiceIsKeptAcrossDropsUntilAnyConsoleIsChosen)
{
    answerWith ({ listener.get(), second.get() });
    ASSERT_TRUE (startConnected());

    link->chooseConsole (onLoopback (*second));
    // Checked before awaitConnection, which replaces peer with the new connection.
    EXPECT_TRUE (peerClosedAfter ({})) << "the connection to the first console is dropped";
    ASSERT_TRUE (awaitConnection (*second));
    EXPECT_EQ (link->getConsoleDescription(), onLoopback (*second).describe());

    // A drop reconnects to the choice, though the first still answers first.
    const auto pollsBefore = responder->getPollCount();
    // Closing our end is the drop. The poll count was read before it, so a poll made while
    // reconnecting would show in the comparison below.
    peer.reset();
    ASSERT_TRUE (awaitConnection (*second));
    // A wait of 0 just looks at the queue: nullptr means that no connection to the first console
    // is pending.
    EXPECT_EQ (listener->accept (0), nullptr);
    EXPECT_EQ (responder->getPollCount(), pollsBefore) << "a chosen console is connected to without polling";

    // Choosing it again changes nothing.
    link->chooseConsole (onLoopback (*second));
    EXPECT_TRUE (link->isConnected());

    // An empty choice lifts the preference. The link leaves the second console although that
    // connection was working, and goes back to whichever answers first.
    link->chooseConsole (std::nullopt);
    EXPECT_TRUE (peerClosedAfter ({}));
    ASSERT_TRUE (awaitConnection (*listener)) << "any console: the first that answers";
    EXPECT_FALSE (link->getChosenConsole().has_value());
}

TEST_F (LpNetConsoleChoice, AChosenConsoleThatGoesAwayIsTriedAgainAndListedAsNotAnswering)
{
    answerWith ({ listener.get(), second.get() });
    ASSERT_TRUE (startConnected());
    const auto chosen = onLoopback (*second);
    link->chooseConsole (chosen);
    ASSERT_TRUE (awaitConnection (*second));

    // With a list on screen both are seen; then the chosen one stops answering
    // polls and refuses connections, while the first still answers.
    link->setSurveying (true);
    // Both must be seen answering first, so that the later listing as not answering is a real
    // change.
    ASSERT_TRUE (listsAnswering ({ listener->getPort(), chosen.port }));
    // The order matters: the replies and the listening socket go before the connection is dropped.
    // Dropped earlier, the link could reconnect to the second console while it still listened.
    answerWith ({ listener.get() });
    second.reset();
    peer.reset();
    ASSERT_TRUE (TestNetwork::waitUntil ([&]
        { return ! link->isConnected(); },
        deadlineMs));

    // The limit adds answeringForMs to the usual deadline, because a console may still count as
    // answering for a while after its last reply.
    ASSERT_TRUE (TestNetwork::waitUntil ([&]
        { return portsOf (link->getConsoles(), false) == std::vector<int> { chosen.port }; },
        ConsoleRoster::answeringForMs + deadlineMs))
        << "the chosen console is not listed as not answering";

    EXPECT_EQ (portsOf (link->getConsoles(), true), std::vector<int> { listener->getPort() });
    EXPECT_FALSE (link->isConnected());
    EXPECT_EQ (listener->accept (0), nullptr) << "the link kept to its choice";
    EXPECT_EQ (link->getChosenConsole(), std::optional<ConsoleRoster::Console> (chosen));
    link->setSurveying (false);
}

TEST_F (LpNetConsoleChoice, TheSurveyPollsOnlyWhileOn)
{
    answerWith ({ listener.get() });
    ASSERT_TRUE (startConnected());

    // Connected, nothing polls.
    const auto pollsConnected = responder->getPollCount();
    std::this_thread::sleep_for (std::chrono::milliseconds (ConsoleSurvey::intervalMs / 2));
    EXPECT_EQ (responder->getPollCount(), pollsConnected);

    link->setSurveying (true);
    // Two further polls are awaited, since a single one would not show that the survey repeats.
    EXPECT_TRUE (responder->waitForPolls (pollsConnected + 2, ConsoleSurvey::intervalMs + deadlineMs)) << "polls every few seconds while on";

    link->setSurveying (false);
    // Lets a round that was under way at the switch-off finish before the count is taken.
    std::this_thread::sleep_for (std::chrono::milliseconds (ConsoleSearch::replyWindowMs));
    const auto pollsOff = responder->getPollCount();
    // The wait is longer than a whole interval, so a survey still running would poll within it and
    // fail the test.
    EXPECT_FALSE (responder->waitForPolls (pollsOff + 1, ConsoleSurvey::intervalMs + ConsoleSearch::replyWindowMs));
    EXPECT_TRUE (link->isConnected());
}
