// A host that answers every poll before the real console, naming consoles
// that never answer, in the namespace that far_network_test.sh makes: the
// fixture routes a whole subnet into an UnreachableHost, so every address in
// it swallows SYNs and each attempt there runs for its whole time-out.

#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "link/ConnectionRace.h"
#include "link/ConsoleSearch.h"
#include "link/LpNet.h"
#include "network/TcpTable.h"
#include "network/TestNetwork.h"
#include "network/UnreachableHost.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <set>

namespace
{
constexpr int deadlineMs = 20000;
constexpr const char* silentSubnet = "10.79.0.0/16";
constexpr juce::uint32 silentNetwork = 0x0a4f0000u; // 10.79.0.0
constexpr int silentPort = 4000;
constexpr juce::uint32 loopback = 0x7f000001u;
constexpr juce::uint32 realConsoleHost = 0x7f000002u; // the real console answers from a host of its own
constexpr int realReplyDelayMs = 2; // behind the hostile host's replies

bool isFarNetwork()
{
    const char* marker = std::getenv ("CORVEL_FAR_NETWORK");
    return marker != nullptr && std::strcmp (marker, "1") == 0;
}

bool inSilentSubnet (juce::uint32 address)
{
    return (address & 0xffff0000u) == silentNetwork;
}

// What the connection attempts into the silent subnet did, watched from the side.
class SilentAttempts final
{
public:
    SilentAttempts()
        : watcher (std::async (std::launch::async, [this]
            { watch(); }))
    {
    }

    ~SilentAttempts() { stop(); }

    void stop()
    {
        watching = false;

        if (watcher.valid())
            watcher.get();
    }

    std::set<juce::uint32> addresses; // every address an attempt went to
    int answered = 0; // rows seen established: a SYN that was answered
    int mostAtOnce = 0; // attempts seen in flight together

private:
    void watch()
    {
        while (watching)
        {
            int atOnce = 0;

            for (const auto& socket : TcpTable::read())
            {
                if (! inSilentSubnet (socket.remoteAddress))
                    continue;

                if (socket.state == TcpTable::synSent)
                {
                    addresses.insert (socket.remoteAddress);
                    ++atOnce;
                }
                else if (socket.state == TcpTable::established)
                {
                    ++answered;
                }
            }

            mostAtOnce = std::max (mostAtOnce, atOnce);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    std::atomic<bool> watching { true };
    std::future<void> watcher;
};
} // namespace

class LpNetHostileSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! isFarNetwork())
            GTEST_SKIP() << "run through far_network_test.sh";

        if (network == nullptr)
        {
            network = std::make_unique<UnreachableHost>();

            if (! network->create ("/dev/null") || ! network->addUnreachableSubnet (silentSubnet))
                networkError = network->getError();
        }

        ASSERT_EQ (networkError, "") << "cannot make the silent subnet";
        ASSERT_TRUE (responder.isOpen() && listener.isOpen());
    }

    static void TearDownTestSuite() { network.reset(); }

    static inline std::unique_ptr<UnreachableHost> network;
    static inline std::string networkError;

    PollResponder responder;
    TcpListener listener;
};

// The hostile host answers every poll on loopback first, with names in the
// silent subnet; the real console answers moments later from another host,
// from the poll given on. The link must connect on the first poll the real
// console answers, while attempts to the silent names still wait for their
// SYNs to be answered.
TEST_F (LpNetHostileSearch, AHostNamingSilentConsolesCannotKeepTheLinkFromOneThatAnswers)
{
    struct Case
    {
        const char* what;
        int names;
        bool freshEachPoll;
        int realFromPoll; // counted among the polls on loopback
    };

    const Case cases[] = {
        { "3 names, new each poll", 3, true, 0 },
        { "3 fixed names", 3, false, 0 },
        { "20 fixed names", 20, false, 0 },
        { "100 names, new each poll", 100, true, 0 },
        { "3 fixed names that failed in the poll before", 3, false, 1 },
        { "100 names, new each poll, after a poll where they failed", 100, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto loopbackPolls = std::make_shared<std::atomic<int>> (0);
        const auto realReply = WireFrames::discoveryReply (loopback, listener.getPort());

        responder.setScript ([c, loopbackPolls, realReply] (size_t, const PollResponder::Poll& poll)
            {
                std::vector<PollResponder::Reply> replies;

                if (poll.sourceAddress != loopback)
                    return replies;

                const int number = (*loopbackPolls)++;

                for (int i = 0; i < c.names; ++i)
                {
                    const auto host = (juce::uint32) (c.freshEachPoll ? number + 1 : 0) << 8;
                    replies.push_back ({ WireFrames::discoveryReply (silentNetwork | host | (juce::uint32) (i + 1), silentPort), 0, 0 });
                }

                if (number >= c.realFromPoll)
                    replies.push_back ({ realReply, realConsoleHost, realReplyDelayMs });

                return replies; });

        const auto firstPoll = responder.getPollCount();
        SilentAttempts attempts;
        LpNet link;
        auto peer = listener.accept (deadlineMs);
        const auto connectedAt = std::chrono::steady_clock::now();
        attempts.stop();
        ASSERT_NE (peer, nullptr) << "never connected to the console that answers";

        const auto polls = responder.getPolls();
        std::vector<std::chrono::steady_clock::time_point> onLoopback;

        for (size_t i = firstPoll; i < polls.size(); ++i)
            if (polls[i].sourceAddress == loopback)
                onLoopback.push_back (polls[i].time);

        EXPECT_EQ ((int) onLoopback.size(), c.realFromPoll + 1) << "the console that answered was not connected to in the poll it answered";
        EXPECT_GE (attempts.addresses.size(), 1u) << "no attempt went to the silent names: the case shows nothing";
        EXPECT_EQ (attempts.answered, 0) << "a SYN into the silent subnet was answered";
        EXPECT_LE (attempts.addresses.size(), (size_t) (ConsoleSearch::consolesPerSenderPerPoll * (c.realFromPoll + 1)))
            << "one host put more consoles in the race than it may per poll";
        // One over at most: the table is not read in one instant, and an attempt
        // that timed out and the one started in its place can both be in one read.
        EXPECT_LE (attempts.mostAtOnce, ConnectionRace::maxInFlight + 1) << "more attempts in flight than the race allows";

        // For the report, not a limit: from the real console's reply to its connection.
        const auto fromReply = std::chrono::duration_cast<std::chrono::milliseconds> (connectedAt - onLoopback.back()).count() - realReplyDelayMs;
        std::cout << "[ figure ] " << c.what << ": connected " << fromReply << " ms after the real console's reply\n";

        responder.setScript ({});
        responder.setReplies ({});
    }
}
