#pragma once

#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "link/LpNet.h"
#include "network/TestNetwork.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

/**
    A fake console on loopback for LpNet tests: the poll responder on the discovery port
    and a TCP listener whose accepted connection the test drives byte by byte.
    Created only inside the private namespace, so nothing ever answers or
    broadcasts on a real network.
*/
class LinkTestBase : public ::testing::Test
{
protected:
    static constexpr int deadlineMs = 10000;

    void SetUp() override
    {
        SKIP_UNLESS_PRIVATE_NETWORK();

        responder = std::make_unique<PollResponder>();
        listener = std::make_unique<TcpListener>();
        ASSERT_TRUE (responder->isOpen()) << "UDP port " << LpNet::discoveryPort << " is taken";
        ASSERT_TRUE (listener->isOpen());
        responder->setReplies ({ WireFrames::discoveryReply (0x7f000001u, listener->getPort()) });
    }

    void TearDown() override
    {
        link.reset();
        peer.reset();
    }

    /** Starts the link and waits until it is connected to the fake console. */
    ::testing::AssertionResult startConnected()
    {
        link = std::make_unique<LpNet>();
        return awaitConnection (*listener);
    }

    /** Accepts the link's next connection on the listener and waits for isConnected(). */
    ::testing::AssertionResult awaitConnection (TcpListener& on)
    {
        peer = on.accept (deadlineMs);

        if (peer == nullptr)
            return ::testing::AssertionFailure() << "the link made no connection";

        for (int waited = 0; ! link->isConnected(); waited += 5)
        {
            if (waited >= deadlineMs)
                return ::testing::AssertionFailure() << "the link does not report the connection";

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return ::testing::AssertionSuccess();
    }

    /** Plays the console for one query in the background: reads its frame, then
        sends reply. The future holds the frame. */
    std::future<PollResponder::Bytes> answerOneQuery (PollResponder::Bytes reply)
    {
        return std::async (std::launch::async, [this, reply = std::move (reply)]
            {
                auto frame = peer->receive (WireFrames::frameSize, deadlineMs);
                peer->send (reply);
                return frame; });
    }

    /** True when the link closed the peer's connection, after sending exactly the expected bytes. */
    ::testing::AssertionResult peerClosedAfter (const PollResponder::Bytes& expected)
    {
        PollResponder::Bytes received;

        if (! peer->waitForClose (deadlineMs, received))
            return ::testing::AssertionFailure() << "the connection was not closed";

        if (received != expected)
            return ::testing::AssertionFailure() << "received " << ::testing::PrintToString (received);

        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<PollResponder> responder;
    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<LpNet> link;
    std::unique_ptr<ScriptedPeer> peer;
};
