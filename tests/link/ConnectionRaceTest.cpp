// Connection attempts side by side, against listeners on loopback.

#include "link/ConnectionRace.h"
#include "consoles/TcpListener.h"
#include "link/StreamingSocket.h"

#include <gtest/gtest.h>

namespace
{
constexpr int stepMs = 50;
constexpr int deadlineMs = 10000;

ConnectionRace::Console onLoopback (int port)
{
    return { IpAddress (0x7f000001u), port };
}

// Steps the race until an attempt stands or nothing is left; the failures seen on the way.
ConnectionRace::Outcome runRace (ConnectionRace& race, std::vector<ConnectionRace::Console>& failed)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;

    while (! race.isIdle() && (int) (end - juce::Time::getMillisecondCounter()) > 0)
    {
        auto outcome = race.step (stepMs, Socket::invalidHandle);
        failed.insert (failed.end(), outcome.failed.begin(), outcome.failed.end());

        if (outcome.socket != nullptr)
            return outcome;
    }

    return {};
}
} // namespace

TEST (ConnectionRace, TheConsoleThatAcceptsWinsWhateverIsTriedBeforeIt)
{
    TcpListener answering;
    TcpListener alsoAnswering;
    TcpListener refusing ("127.0.0.1", false);

    // With a backlog of 0 the first connection fills the queue, and the system drops further SYNs.
    TcpListener silent ("127.0.0.1", true, 0);
    StreamingSocket filler;
    ASSERT_TRUE (answering.isOpen() && alsoAnswering.isOpen() && refusing.isOpen() && silent.isOpen());
    ASSERT_TRUE (filler.connect ("127.0.0.1", silent.getPort(), 5000));

    if (StreamingSocket().connect ("127.0.0.1", silent.getPort(), 300))
        GTEST_SKIP() << "this system accepts connections beyond the backlog";

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> added; // port, rank, in the order added
        int winner;
        std::vector<int> failed;
    };

    const Case cases[] = {
        { "a refused console first: the next goes at once", { { refusing.getPort(), 0 }, { answering.getPort(), 0 } }, answering.getPort(), { refusing.getPort() } },
        { "a silent console first: it is still trying when the next wins", { { silent.getPort(), 0 }, { answering.getPort(), 0 } }, answering.getPort(), {} },
        { "two that accept: the one added first", { { alsoAnswering.getPort(), 0 }, { answering.getPort(), 0 } }, alsoAnswering.getPort(), {} },
        { "a lower rank goes first, whenever it was added", { { alsoAnswering.getPort(), 1 }, { answering.getPort(), 0 } }, answering.getPort(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ConnectionRace race (3000, juce::Time::getMillisecondCounter() + 4000, 250);

        for (const auto& [port, rank] : c.added)
            race.add (onLoopback (port), rank);

        std::vector<ConnectionRace::Console> failed;
        const auto outcome = runRace (race, failed);
        ASSERT_NE (outcome.socket, nullptr);
        EXPECT_TRUE (outcome.socket->isConnected());
        EXPECT_EQ (outcome.console, onLoopback (c.winner));

        std::vector<int> failedPorts;

        for (const auto& f : failed)
            failedPorts.push_back (f.port);

        EXPECT_EQ (failedPorts, c.failed);

        // Whoever accepted is drained, so the next case finds the queue empty.
        for (auto* listener : { &answering, &alsoAnswering })
            while (listener->accept (0) != nullptr)
            {
            }
    }
}

TEST (ConnectionRace, AnAttemptThatNeverAnswersFailsAtItsTimeOut)
{
    TcpListener silent ("127.0.0.1", true, 0);
    StreamingSocket filler;
    ASSERT_TRUE (silent.isOpen() && filler.connect ("127.0.0.1", silent.getPort(), 5000));

    if (StreamingSocket().connect ("127.0.0.1", silent.getPort(), 300))
        GTEST_SKIP() << "this system accepts connections beyond the backlog";

    // The pass ends before the attempt's own time-out: the shortest attempt still runs.
    ConnectionRace race (3000, juce::Time::getMillisecondCounter(), 200);
    race.add (onLoopback (silent.getPort()), 0);
    race.add (onLoopback (silent.getPort()), 0);

    std::vector<ConnectionRace::Console> failed;
    EXPECT_EQ (runRace (race, failed).socket, nullptr);
    EXPECT_EQ (failed, std::vector<ConnectionRace::Console> { onLoopback (silent.getPort()) }) << "added twice, tried once";
    EXPECT_TRUE (race.isIdle());
}
