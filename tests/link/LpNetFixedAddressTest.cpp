#include "LinkTestBase.h"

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
    ASSERT_TRUE (TestNetwork::waitUntil ([this]
        { return ! link->setGM (0); },
        deadlineMs));
    EXPECT_EQ (link->getConsoleDescription(), "");

    ASSERT_TRUE (awaitConnection (*listener)) << "no reconnection to the same address";
    EXPECT_EQ (link->getConsoleDescription(), description);
    EXPECT_TRUE (link->setGM (8192));
    EXPECT_EQ (peer->receive (6, deadlineMs), (PollResponder::Bytes { 0xff, 0x00, 0x40, 0x00, 0x00, 0x00 }));

    EXPECT_EQ (responder->getPollCount(), 0u) << "a fixed address is never searched for";
}

TEST_F (LpNetFixedAddress, RefusedAddressIsTriedAgainUntilItAnswers)
{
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
