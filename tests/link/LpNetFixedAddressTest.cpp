/*
 * Checks a link that is given its console's address or name instead of searching for it. The link
 * works on its own thread: it looks up a name through the resolver in its hooks, tries the
 * addresses in order and reconnects after a drop. The tests follow this from outside, through the
 * listening sockets, the fake resolver's counters, and the two texts the link offers, its
 * description and its search target. The responder stays in place in order to show that no poll is
 * sent.
 */
#include "LinkTestBase.h"
#include "consoles/FakeResolver.h"
#include "consoles/TestSocket.h"

#include <future>

namespace
{
// Stands for any name: the fake resolver never asks a name service about it.
const juce::String consoleName = "console.test";

// Replaces the resolver and leaves the other hooks at their defaults. The hooks share ownership,
// so the resolver can outlive the link while a lookup is still running.
LpNet::Hooks resolvingWith (std::shared_ptr<HostResolver> resolver)
{
    LpNet::Hooks hooks;
    hooks.resolver = std::move (resolver);
    return hooks;
}

// A listening socket at a given address and port: a second console that
// shares the fake console's port on another loopback address.
class ListenerAt final
{
public:
    ListenerAt (const char* address, int port)
        : listening (socket.isOpen() && socket.bind (TestSocket::addressOf (address), port) && socket.listen (8))
    {
    }

    bool isListening() const { return listening; }

    /** True once a connection waits to be accepted, within timeoutMs. */
    bool hasCaller (int timeoutMs) const { return socket.waitReadable (timeoutMs); }

private:
    // Declared before listening, because members are initialised in this order and the value of
    // listening comes from calls on the socket.
    TestSocket socket { TestSocket::Type::stream };
    bool listening = false;
};
} // namespace

using LpNetFixedAddress = LinkTestBase;

TEST_F (LpNetFixedAddress, ConnectsWithoutPollingAndReconnectsToTheSameAddressAfterADrop)
{
    link = std::make_unique<LpNet> ("127.0.0.1", listener->getPort());
    EXPECT_EQ (link->getConsoleDescription(), "");
    ASSERT_TRUE (awaitConnection (*listener));

    const auto description = "127.0.0.1:" + juce::String (listener->getPort());
    EXPECT_EQ (link->getConsoleDescription(), description);

    // The console drops the link; the next command notices and the link heals.
    peer->abort();
    // Repeats the command until one fails, since a write made right after the drop may still be
    // accepted locally.
    ASSERT_TRUE (TestNetwork::waitUntil ([this]
        { return ! link->setGM (0); },
        deadlineMs));
    EXPECT_EQ (link->getConsoleDescription(), "");

    ASSERT_TRUE (awaitConnection (*listener)) << "no reconnection to the same address";
    EXPECT_EQ (link->getConsoleDescription(), description);
    EXPECT_TRUE (link->setGM (8192));
    // Read from the new peer, which shows that the command went out on the second connection.
    EXPECT_EQ (peer->receive (6, deadlineMs), (PollResponder::Bytes { 0xff, 0x00, 0x40, 0x00, 0x00, 0x00 }));

    EXPECT_EQ (responder->getPollCount(), 0u) << "a fixed address is never searched for";
}

TEST_F (LpNetFixedAddress, RefusedAddressIsTriedAgainUntilItAnswers)
{
    // Holds the port without listening, so the first attempts are refused and the same port can
    // start to answer later.
    TcpListener refusing ("127.0.0.1", false);
    ASSERT_TRUE (refusing.isOpen());

    link = std::make_unique<LpNet> ("127.0.0.1", refusing.getPort());
    std::this_thread::sleep_for (std::chrono::milliseconds (1200)); // at least one refused pass
    EXPECT_FALSE (link->isConnected());

    ASSERT_TRUE (refusing.startListening());
    ASSERT_TRUE (awaitConnection (refusing));
    EXPECT_EQ (responder->getPollCount(), 0u);
}

TEST_F (LpNetFixedAddress, DiscoveredConsoleIsDescribedByTheAddressInItsReply)
{
    ASSERT_TRUE (startConnected());
    EXPECT_EQ (link->getConsoleDescription(), "127.0.0.1:" + juce::String (listener->getPort()));

    link->disconnect (false);
    EXPECT_EQ (link->getConsoleDescription(), "");
}

TEST_F (LpNetFixedAddress, EachAddressOfTheNameIsTriedInTheResolversOrderUntilOneAnswers)
{
    const int port = listener->getPort();
    // All addresses of a name are tried with one port, so the second console has to share the port
    // of the first and differ in its address.
    const ListenerAt second ("127.0.0.2", port);
    ASSERT_TRUE (second.isListening());

    struct Case
    {
        const char* what;
        std::vector<juce::String> addresses;
        bool secondAnswers; // else the fake console on 127.0.0.1 does
    };

    // The case in which the second console answers must stay last. Its connection is never
    // accepted and waits in the queue of second, where hasCaller (0) would find it in a later
    // case.
    const Case cases[] = {
        { "IPv6 first, where nothing listens", { "::1", "127.0.0.1" }, false },
        { "a refusing address first", { "127.0.0.3", "127.0.0.1" }, false },
        { "an address given twice, refused both times", { "127.0.0.3", "127.0.0.3", "127.0.0.1" }, false },
        { "two that answer: the first given", { "127.0.0.2", "127.0.0.1" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto resolver = std::make_shared<FakeResolver> (c.addresses);
        link = std::make_unique<LpNet> (consoleName, port, resolvingWith (resolver));

        if (c.secondAnswers)
        {
            // Nothing accepts on this listener, but the system completes the handshake for queued
            // connections, so the link still reports that it is connected.
            ASSERT_TRUE (second.hasCaller (deadlineMs));
            ASSERT_TRUE (TestNetwork::waitUntil ([this]
                { return link->isConnected(); },
                deadlineMs));
            EXPECT_EQ (listener->accept (0), nullptr);
        }
        else
        {
            ASSERT_TRUE (awaitConnection (*listener));
            EXPECT_FALSE (second.hasCaller (0));
        }

        const auto target = consoleName + ":" + juce::String (port);
        EXPECT_EQ (link->getConsoleDescription(), target) << "the console is named as it was given";
        EXPECT_EQ (link->getSearchTarget(), target + (c.secondAnswers ? " (127.0.0.2)" : " (127.0.0.1)"));
        // One call means that the refused addresses were passed over within the same pass, without
        // a new lookup.
        EXPECT_EQ (resolver->getCalls(), 1) << "reached in the pass of the first lookup";

        link.reset();
        peer.reset();
    }
}

TEST_F (LpNetFixedAddress, StopsWithoutWaitingForALookupThatNeverEnds)
{
    const std::pair<const char*, std::function<void (std::unique_ptr<LpNet>&)>> stops[] = {
        { "destructor", [] (std::unique_ptr<LpNet>& l)
            { l.reset(); } },
        { "disconnect (false)", [] (std::unique_ptr<LpNet>& l)
            { l->disconnect (false); } },
        { "disconnect (true)", [] (std::unique_ptr<LpNet>& l)
            { l->disconnect (true); } },
    };

    for (const auto& [what, stop] : stops)
    {
        SCOPED_TRACE (what);
        // The final true makes the resolver hold its lookup until release() is called.
        const auto resolver = std::make_shared<FakeResolver> (std::vector<juce::String> { "127.0.0.1" }, true);
        link = std::make_unique<LpNet> (consoleName, listener->getPort(), resolvingWith (resolver));

        ASSERT_TRUE (resolver->waitForCalls (1, deadlineMs));
        EXPECT_EQ (link->getSearchTarget(), consoleName + ":" + juce::String (listener->getPort())) << "no address is known yet";

        // The lookup is held until after the stop has returned, or the deadline has passed.
        auto stopped = std::async (std::launch::async, [&]
            { stop (link); });
        const bool stopReturned = stopped.wait_for (std::chrono::milliseconds (deadlineMs)) == std::future_status::ready;
        // Read before release(), so 0 proves that the lookup was still held when the stop
        // returned.
        const int lookupsEnded = resolver->getReturns();

        // Must come before get(): a stop that did wait for the lookup can then end, and the test
        // reports the failure instead of hanging.
        resolver->release();
        stopped.get();

        EXPECT_TRUE (stopReturned) << "the stop waited for the lookup";
        EXPECT_EQ (lookupsEnded, 0) << "the stop returned only once the lookup had";

        // After the destructor there is no link, and a stop may also leave the thread ended. The
        // reconnection is checked just where the thread runs again.
        if (link != nullptr && link->isThreadRunning())
        {
            // Started again, the link takes up the lookup still running and connects with its answer.
            EXPECT_TRUE (awaitConnection (*listener));
            EXPECT_EQ (resolver->getCalls(), 1) << "a second lookup was started";
        }

        link.reset();
        peer.reset();
        // The lookup may outlast its link, so its end is awaited before the next round begins.
        EXPECT_TRUE (resolver->waitForReturns (1, deadlineMs));
    }
}

TEST_F (LpNetFixedAddress, SearchTargetNamesTheAddressGivenAndTheOneConnectedTo)
{
    const auto port = juce::String (listener->getPort());

    struct Case
    {
        const char* what;
        // A factory, so that each link is created inside the loop, after the previous one has
        // gone.
        std::function<std::unique_ptr<LpNet>()> makeLink;
        // False for the IPv6 case, where nothing listens: the target must then be right without a
        // connection.
        bool connects;
        juce::String target;
    };

    const Case cases[] = {
        { "searching by broadcast", []
            { return std::make_unique<LpNet>(); },
            true,
            "" },
        { "a numeric address: not named twice", [this]
            { return std::make_unique<LpNet> ("127.0.0.1", listener->getPort()); },
            true,
            "127.0.0.1:" + port },
        { "a name, with the address it resolved to", [this]
            { return std::make_unique<LpNet> (consoleName, listener->getPort(), resolvingWith (std::make_shared<FakeResolver> (std::vector<juce::String> { "127.0.0.1" }))); },
            true,
            consoleName + ":" + port + " (127.0.0.1)" },
        { "a numeric IPv6 address, in brackets", [this]
            { return std::make_unique<LpNet> ("::1", listener->getPort()); },
            false,
            "[::1]:" + port },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        link = c.makeLink();

        if (c.connects)
        {
            // The resolved address joins the target during the attempt, so the text is compared
            // after the connection is up.
            ASSERT_TRUE (awaitConnection (*listener));
        }

        EXPECT_EQ (link->getSearchTarget(), c.target);

        link.reset();
        peer.reset();
    }
}
