#include "remote/OscTransport.h"
#include "OscTestClient.h"
#include "remote/OscState.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
using Argument = OscMessage::Argument;
using Request = OscAddressSpace::Request;
using Kind = Request::Kind;
using Transport = OscTestClient::Transport;

const size_t fullStateSize = 3 + 2 * (size_t) ConsoleMirror::numRecalls;

ConsoleMirror::Snapshot deskSnapshot()
{
    ConsoleMirror::Snapshot snapshot;
    snapshot.connected = true;
    snapshot.console = "127.0.0.1:6455";
    snapshot.page = 0;

    for (int i = 0; i < ConsoleMirror::numRecalls; ++i)
        snapshot.recalls[(size_t) i] = { i % 5 == 0, "Recall " + juce::String (i + 1) };

    return snapshot;
}

/** What the transport handed over, on its own thread, for the test's thread to wait for. */
class Arrivals final
{
public:
    void add (std::vector<Request> requests)
    {
        const std::lock_guard<std::mutex> hold (lock);
        groups.push_back (std::move (requests));
        changed.notify_all();
    }

    void setWatched (bool now)
    {
        const std::lock_guard<std::mutex> hold (lock);
        watched.push_back (now);
        changed.notify_all();
    }

    /** Waits until the groups hold one that contains request; gives every group up to it. */
    std::vector<std::vector<Request>> waitFor (Request request)
    {
        std::unique_lock<std::mutex> hold (lock);
        std::vector<std::vector<Request>> taken;

        changed.wait_for (hold, std::chrono::milliseconds (OscTestClient::deadlineMs), [&]
            {
                while (! groups.empty())
                {
                    taken.push_back (groups.front());
                    groups.erase (groups.begin());

                    if (std::find (taken.back().begin(), taken.back().end(), request) != taken.back().end())
                        return true;
                }

                return false; });

        return taken;
    }

    std::vector<bool> waitForWatched (size_t count)
    {
        std::unique_lock<std::mutex> hold (lock);
        changed.wait_for (hold, std::chrono::milliseconds (OscTestClient::deadlineMs), [&]
            { return watched.size() >= count; });
        return watched;
    }

    void clearWatched()
    {
        const std::lock_guard<std::mutex> hold (lock);
        watched.clear();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<Request>> groups;
    std::vector<bool> watched;
};

// The marker each test sends last: once it has arrived, whatever was sent before has been handled.
const OscMessage marker { "/corvel/recall/48/fire", {} };
const Request markerRequest { Kind::fireRecall, 47 };

class OscTransportTest : public ::testing::Test
{
protected:
    // The transport's last callbacks run on the I/O thread after stop(): what
    // they reach outlives that thread.
    Arrivals arrivals;
    IoThread io;
    std::unique_ptr<OscTransport> transport;

    void open (std::chrono::milliseconds lifetime = std::chrono::minutes (1), const OscAllowList& allowed = {})
    {
        transport = std::make_unique<OscTransport> (io, OscTransport::Callbacks { [this] (auto r)
                                                            { arrivals.add (std::move (r)); },
                                                            [this] (bool w)
                                                            { arrivals.setWatched (w); } },
            lifetime);
        const auto result = transport->start (0, allowed);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        transport->publish (OscState::full (deskSnapshot()));
    }

    void SetUp() override { open(); }
    void TearDown() override { transport.reset(); }

    int port() const { return transport->getPort(); }
};
} // namespace

TEST_F (OscTransportTest, CommandsArriveInOrderOnePacketAtATime)
{
    OscTestClient client (Transport::udp, port());
    ASSERT_TRUE (client.isOpen());

    client.send ({ "/corvel/recall/5/fire", { Argument::int32 (0) } }); // a release: nothing
    client.sendBundle ({ { "/corvel/stop", {} }, { "/corvel/page", { Argument::int32 (7) } }, { "/corvel/recall/[1-2]/fire", { Argument::of ('T') } } });
    client.send (marker);

    const auto groups = arrivals.waitFor (markerRequest);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0], (std::vector<Request> { { Kind::stop }, { Kind::setPage, 6 }, { Kind::fireRecall, 0 }, { Kind::fireRecall, 1 } })) << "the bundle, in order, at once";
    EXPECT_EQ (groups[1], (std::vector<Request> { markerRequest }));
}

TEST_F (OscTransportTest, SubscribersGetTheFullStateThenEachChange)
{
    OscTestClient subscriber (Transport::udp, port());
    subscriber.send ({ "/corvel/subscribe", {} });

    const auto full = subscriber.receive (fullStateSize);
    EXPECT_EQ (full, OscState::full (deskSnapshot()));

    for (const auto size : subscriber.getPacketSizes())
        EXPECT_LE (size, OscTransport::maxSentPacketSize);

    EXPECT_EQ (arrivals.waitForWatched (1), std::vector<bool> { true }) << "a subscriber asks the console to be watched";

    auto snapshot = deskSnapshot();
    snapshot.recalls[3] = { true, "Red Wash" };
    snapshot.page = 4;
    ConsoleMirror::Changes changes;
    changes.page = true;
    changes.recalls.set (3);
    changes.recalls.set (4); // unchanged: not sent
    changes.connection = true; // unchanged: not sent
    transport->publish (OscState::changed (snapshot, changes));

    const auto sent = subscriber.receive (3);
    EXPECT_EQ (sent, (std::vector<OscMessage> { { "/corvel/out/page", { Argument::int32 (5) } }, { "/corvel/out/recall/4/active", { Argument::int32 (1) } }, { "/corvel/out/recall/4/name", { Argument::string ("Red Wash") } } }));

    // After unsubscribing, a change reaches a later subscriber (the witness) but not this one.
    subscriber.send ({ "/corvel/unsubscribe", {} });
    OscTestClient witness (Transport::udp, port());
    witness.send ({ "/corvel/subscribe", {} });
    ASSERT_EQ (witness.receive (fullStateSize).size(), fullStateSize);

    snapshot.page = 5;
    transport->publish (OscState::changed (snapshot, changes));
    EXPECT_EQ (witness.receive (1).size(), 1u);
    EXPECT_TRUE (subscriber.receive (1, 0).empty());

    witness.send ({ "/corvel/unsubscribe", {} });
    EXPECT_EQ (arrivals.waitForWatched (4), (std::vector<bool> { true, false, true, false })) << "the last one gone, the watch ends";
}

TEST_F (OscTransportTest, SubscribeAndGetCanNameAnotherPort)
{
    OscTestClient sender (Transport::udp, port()), listener (Transport::udp, port());
    sender.send ({ "/corvel/get", { Argument::int32 (listener.getLocalPort()) } });
    EXPECT_EQ (listener.receive (fullStateSize).size(), fullStateSize);

    // A second full state to the same place within a second is not sent; a subscription is still made.
    sender.send ({ "/corvel/subscribe", { Argument::int32 (listener.getLocalPort()) } });
    sender.send (marker);
    arrivals.waitFor (markerRequest);

    auto snapshot = deskSnapshot();
    snapshot.page = 9;
    ConsoleMirror::Changes changes;
    changes.page = true;
    transport->publish (OscState::changed (snapshot, changes));

    EXPECT_EQ (listener.receive (1), (std::vector<OscMessage> { { "/corvel/out/page", { Argument::int32 (10) } } }));
    EXPECT_TRUE (sender.receive (1, 0).empty()) << "nothing to the sender's own port";
}

TEST (OscTransportExpiry, SubscriptionsEndWithoutRenewal)
{
    IoThread io;
    Arrivals arrivals;
    OscTransport transport (io, { [&] (auto r)
                                    { arrivals.add (std::move (r)); },
                                    [&] (bool w)
                                    { arrivals.setWatched (w); } },
        std::chrono::milliseconds (300));
    ASSERT_TRUE (transport.start (0, {}).wasOk());

    OscTestClient subscriber (Transport::udp, transport.getPort());
    subscriber.send ({ "/corvel/subscribe", {} });
    subscriber.send (marker);
    arrivals.waitFor (markerRequest);

    // Renewed twice within its lifetime, then left alone.
    for (int i = 0; i < 2; ++i)
    {
        juce::Thread::sleep (200);
        subscriber.send ({ "/corvel/subscribe", {} });
    }

    EXPECT_EQ (arrivals.waitForWatched (1), std::vector<bool> { true });
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (arrivals.waitForWatched (2), (std::vector<bool> { true, false }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 150u) << "not before the last renewal ran out";
}

TEST_F (OscTransportTest, RequestsAreRateLimitedPerSender)
{
    OscTestClient flood (Transport::udp, port());
    std::vector<OscMessage> bundle (150, OscMessage { "/corvel/tap", {} });
    flood.sendBundle (bundle);
    flood.send ({ "/corvel/stop", {} }); // the bucket is empty: dropped

    // A few tokens come back within 50 ms (one each 10 ms).
    juce::Thread::sleep (50);
    flood.send (marker);

    const auto groups = arrivals.waitFor (markerRequest);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].size(), (size_t) OscTransport::requestsPerSecond) << "the rest of the bundle is dropped";
    EXPECT_EQ (groups[1], std::vector<Request> { markerRequest }) << "the stop before it was dropped";

#if ! JUCE_WINDOWS // under Wine, a datagram from 127.0.0.2 is held back as one from this sender (not looked into)
    // Another host is not held back by this one.
    flood.sendBundle (bundle);
    OscTestClient other (Transport::udp, port(), "127.0.0.2");
    ASSERT_TRUE (other.isOpen());
    other.send (marker);
    EXPECT_EQ (arrivals.waitFor (markerRequest).back(), std::vector<Request> { markerRequest });
#endif
}

TEST_F (OscTransportTest, TcpClientsAreSubscribedWhileConnected)
{
    struct Case
    {
        const char* what;
        Transport framing;
        bool speaksFirst;
    };

    const Case cases[] = {
        { "SLIP", Transport::tcpSlip, true },
        { "size-prefixed", Transport::tcpSizePrefixed, true },
        { "silent, so SLIP", Transport::tcpSlip, false },
    };

    for (const auto& c : cases)
    {
        {
            OscTestClient client (c.framing, port());
            ASSERT_TRUE (client.isOpen()) << c.what;

            if (c.speaksFirst)
            {
                client.send (marker); // shows its framing; the full state follows in it
                arrivals.waitFor (markerRequest);
            }

            EXPECT_EQ (client.receive (fullStateSize), OscState::full (deskSnapshot())) << c.what << ": at once, unasked";

            auto snapshot = deskSnapshot();
            snapshot.connected = false;
            ConsoleMirror::Changes changes;
            changes.connection = true;
            transport->publish (OscState::changed (snapshot, changes));

            EXPECT_EQ (client.receive (2), (std::vector<OscMessage> { { "/corvel/out/status", { Argument::string ("Searching...") } }, { "/corvel/out/console", { Argument::string ("") } } })) << c.what;
            transport->publish (OscState::full (deskSnapshot())); // back as it was
            EXPECT_EQ (client.receive (2).size(), 2u) << c.what;
        }

        EXPECT_EQ (arrivals.waitForWatched (2), (std::vector<bool> { true, false })) << c.what << ": closing ends the subscription";
        arrivals.clearWatched();
    }
}

TEST_F (OscTransportTest, HostileInputIsDroppedAndTheServerGoesOn)
{
    struct Case
    {
        const char* what;
        Transport transport;
        std::vector<std::uint8_t> bytes;
        bool closes;
    };

    std::vector<std::uint8_t> garbageFrames;

    for (int i = 0; i <= OscTransport::maxBrokenPackets; ++i)
    {
        const auto frame = OscStreamFramer::frameSlip ({ '/', 'x', 0 }); // not aligned
        garbageFrames.insert (garbageFrames.end(), frame.begin(), frame.end());
    }

    const std::vector<std::uint8_t> endless (OscReader::maxPacketSize + 2, '/');

    const Case cases[] = {
        { "a datagram of garbage", Transport::udp, { 'h', 'e', 'l', 'l', 'o' }, false },
        { "a datagram past the largest size", Transport::udp, std::vector<std::uint8_t> (OscReader::maxPacketSize + 4, 0), false },
        { "an unknown address", Transport::udp, OscWriter::message ({ "/corvel/blackout", {} }), false },
        { "a wrong type", Transport::udp, OscWriter::message ({ "/corvel/page", { Argument::string ("three") } }), false },
        { "an HTTP request on the TCP port", Transport::tcpSlip, { 'G', 'E', 'T', ' ', '/', ' ', 'H' }, true },
        { "a SLIP frame that never ends", Transport::tcpSlip, endless, true },
        { "a size prefix past the largest", Transport::tcpSizePrefixed, { 0, 1, 0, 0 }, true },
        { "one broken frame too many", Transport::tcpSlip, garbageFrames, true },
    };

    for (const auto& c : cases)
    {
        OscTestClient client (c.transport, port());
        ASSERT_TRUE (client.isOpen()) << c.what;
        client.sendRaw (c.bytes);

        if (c.closes)
        {
            EXPECT_TRUE (client.waitForClose()) << c.what;
        }

        // Whatever came before, the next sender is heard and nothing else was asked.
        OscTestClient next (Transport::udp, port());
        next.send (marker);
        EXPECT_EQ (arrivals.waitFor (markerRequest), (std::vector<std::vector<Request>> { { markerRequest } })) << c.what;
    }
}

TEST_F (OscTransportTest, ABusyPortIsNamed)
{
    OscTransport second (io, {});
    const auto result = second.start (port(), {});
    EXPECT_EQ (result.getErrorMessage(), "port " + juce::String (port()) + " is in use");
    EXPECT_FALSE (second.isRunning());
}
