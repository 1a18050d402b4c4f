#include "remote/OscServer.h"
#include "OscTestClient.h"
#include "consoles/ConsoleProcess.h"
#include "remote/OscTransport.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

namespace
{
using Argument = OscMessage::Argument;
using Transport = OscTestClient::Transport;
using WireFrames::make;

/** Runs the message loop until the condition holds or the deadline passes. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = ConsoleProcess::defaultTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

juce::String recallName (int page, int recall)
{
    return "p" + juce::String (page + 1) + "r" + juce::String (recall + 1);
}

/**
    Corvel's OSC server over a mirror linked to the simulated console, whose
    show names each recall after its page and number ("p1r5"). SetUp waits
    until the link stands and forgets the console's events so far.
*/
class OscServerTest : public ::testing::Test
{
protected:
    juce::TemporaryFile showFile { ".txt" };
    ConsoleProcess console;
    std::unique_ptr<LpNet> net;
    std::unique_ptr<ConsoleMirror> mirror;
    IoThread io;
    std::unique_ptr<OscServer> server;

    void SetUp() override
    {
        juce::StringArray names;

        for (int page = 0; page < ConsoleMirror::numPages; ++page)
            for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
                names.add (recallName (page, recall));

        ASSERT_TRUE (showFile.getFile().replaceWithText (names.joinIntoString ("\n") + "\n"));
        ASSERT_TRUE (console.start ({ "--udp-port", "0", "--show", showFile.getFile().getFullPathName().toStdString() })) << console.getError();

        net = std::make_unique<LpNet> ("127.0.0.1", console.getTcpPort());
        mirror = std::make_unique<ConsoleMirror> (*net);
        server = std::make_unique<OscServer> (*mirror, io);

        const auto result = server->start (0, {});
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_TRUE (pumpUntil ([this]
            { return mirror->getSnapshot().connected && mirror->getSnapshot().page >= 0; }));
        console.clearEvents();
    }

    void TearDown() override
    {
        server = nullptr;
        mirror = nullptr;
        net = nullptr;
    }

    /** Every frame the console got since the last clearEvents(), queries left out. */
    std::vector<WireFrames::Bytes> commandFrames() const
    {
        std::vector<WireFrames::Bytes> frames;

        for (const auto& e : console.eventsSnapshot())
            if (ConsoleProcess::event ("frame") (e) && ! ConsoleProcess::frame ("pageQuery") (e) && ! ConsoleProcess::frame ("recallQuery") (e))
                frames.push_back (WireFrames::fromJson (e.getProperty ("bytes", {})));

        return frames;
    }

    /** Waits (running the message loop) until the console has had count command frames. */
    std::vector<WireFrames::Bytes> waitForCommandFrames (size_t count)
    {
        pumpUntil ([&]
            { return commandFrames().size() >= count; });
        return commandFrames();
    }

    /** Waits until the client has read a message at address whose first argument is value. */
    bool waitForValue (OscTestClient& client, const std::string& address, const Argument& value)
    {
        return pumpUntil ([&]
            {
                client.poll();
                const auto found = client.at (address);
                return ! found.empty() && ! found.back().arguments.empty() && found.back().arguments[0] == value; });
    }
};

const OscMessage marker { "/corvel/tap", {} };
} // namespace

TEST_F (OscServerTest, EachAddressSendsItsFrame)
{
    struct Case
    {
        OscMessage message;
        WireFrames::Bytes frame;
    };

    const Case cases[] = {
        { { "/corvel/recall/1/fire", {} }, make (WireFrames::recall, 0) },
        { { "/corvel/recall/48/fire", { Argument::int32 (1) } }, make (WireFrames::recall, 47) },
        { { "/corvel/stop", {} }, make (WireFrames::sequence, 0, 0) },
        { { "/corvel/reverse", { Argument::of ('T') } }, make (WireFrames::sequence, 0, 1) },
        { { "/corvel/bounce", {} }, make (WireFrames::sequence, 0, 2) },
        { { "/corvel/forward", { Argument::float32 (1.0f) } }, make (WireFrames::sequence, 0, 3) },
        { { "/corvel/step", {} }, make (WireFrames::sequence, 0, 4) },
        { { "/corvel/tap", {} }, make (WireFrames::tap) },
        { { "/corvel/gm/fullon", {} }, make (WireFrames::gmLevel, 8192) },
        { { "/corvel/gm/fadeon", {} }, make (WireFrames::gmFade, 3) },
        { { "/corvel/gm/fadeoff", {} }, make (WireFrames::gmFade, -3) },
        { { "/corvel/gm/fulloff", {} }, make (WireFrames::gmLevel, 0) },
        { { "/corvel/page", { Argument::int32 (3) } }, make (WireFrames::pageSet, 2) },
        { { "/corvel/page", { Argument::float32 (24.0f) } }, make (WireFrames::pageSet, 23) },
    };

    for (const auto framing : { Transport::udp, Transport::tcpSlip })
    {
        OscTestClient client (framing, server->getPort());
        ASSERT_TRUE (client.isOpen());

        for (const auto& c : cases)
        {
            console.clearEvents();
            client.send (c.message);
            EXPECT_EQ (waitForCommandFrames (1), std::vector<WireFrames::Bytes> { c.frame }) << c.message.address;
        }
    }
}

TEST_F (OscServerTest, ReleasesAndBadArgumentsSendNothing)
{
    OscTestClient client (Transport::udp, server->getPort());

    for (const auto& message : std::vector<OscMessage> {
             { "/corvel/recall/5/fire", { Argument::int32 (0) } },
             { "/corvel/stop", { Argument::of ('F') } },
             { "/corvel/gm/fullon", { Argument::float32 (0.0f) } },
             { "/corvel/page", { Argument::int32 (25) } },
             { "/corvel/page", { Argument::string ("3") } },
             { "/corvel/recall/49/fire", {} },
         })
        client.send (message);

    client.send (marker);
    EXPECT_EQ (waitForCommandFrames (1), std::vector<WireFrames::Bytes> { make (WireFrames::tap) }) << "the marker alone";
}

TEST_F (OscServerTest, PatternsAndBundlesActInOrder)
{
    OscTestClient client (Transport::udp, server->getPort());
    client.sendBundle ({ { "/corvel/recall/[1-3]/fire", {} }, { "/corvel/gm/{fadeon,fulloff}", {} }, { "/corvel/stop", {} } });

    EXPECT_EQ (waitForCommandFrames (6),
        (std::vector<WireFrames::Bytes> {
            make (WireFrames::recall, 0),
            make (WireFrames::recall, 1),
            make (WireFrames::recall, 2),
            make (WireFrames::gmFade, 3),
            make (WireFrames::gmLevel, 0),
            make (WireFrames::sequence, 0, 0) }));
}

TEST_F (OscServerTest, PageStepsFromThePageTheMirrorKnows)
{
    OscTestClient client (Transport::udp, server->getPort());
    ASSERT_TRUE (console.desk ("page 5"));
    ASSERT_TRUE (pumpUntil ([this]
        { return mirror->getSnapshot().page == 4; }));

    client.send ({ "/corvel/page/next", {} });
    EXPECT_EQ (waitForCommandFrames (1), std::vector<WireFrames::Bytes> { make (WireFrames::pageSet, 5) });
    ASSERT_TRUE (pumpUntil ([this]
        { return mirror->getSnapshot().page == 5; }));

    console.clearEvents();
    client.send ({ "/corvel/page/previous", { Argument::int32 (1) } });
    EXPECT_EQ (waitForCommandFrames (1), std::vector<WireFrames::Bytes> { make (WireFrames::pageSet, 4) });
}

TEST_F (OscServerTest, SubscribersSeeTheConsoleAndEachDeskChange)
{
    for (const auto framing : { Transport::udp, Transport::tcpSlip })
    {
        OscTestClient client (framing, server->getPort());
        ASSERT_TRUE (client.isOpen());

        if (framing == Transport::udp)
            client.send ({ "/corvel/subscribe", {} });
        else
            client.send ({ "/corvel/get", {} }); // shows the framing; the connection is subscribed anyway

        const auto page = mirror->getSnapshot().page;
        EXPECT_TRUE (waitForValue (client, "/corvel/out/status", Argument::string ("Connected")));
        EXPECT_TRUE (waitForValue (client, "/corvel/out/console", Argument::string ("127.0.0.1:" + std::to_string (console.getTcpPort()))));
        EXPECT_TRUE (waitForValue (client, "/corvel/out/page", Argument::int32 (page + 1)));

        // The subscriber's watch has every recall of the page read, the last too.
        EXPECT_TRUE (waitForValue (client, "/corvel/out/recall/48/name", Argument::string (recallName (page, 47).toStdString())));
        EXPECT_TRUE (waitForValue (client, "/corvel/out/recall/1/name", Argument::string (recallName (page, 0).toStdString())));

        ASSERT_TRUE (console.desk ("on 41"));
        EXPECT_TRUE (waitForValue (client, "/corvel/out/recall/41/active", Argument::int32 (1))) << "a desk change pushed";
        ASSERT_TRUE (console.desk ("off 41"));
        EXPECT_TRUE (waitForValue (client, "/corvel/out/recall/41/active", Argument::int32 (0)));

        client.take();
    }
}

TEST_F (OscServerTest, CommandsWaitingForTheMessageThreadAreBounded)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "under Wine, datagrams from 127.0.0.2 and 127.0.0.3 arrive as from 127.0.0.1: three senders cannot be made";
#endif

    // Three hosts, each within its own rate limit, while the message thread is busy elsewhere.
    const std::vector<OscMessage> taps (OscTransport::requestsPerSecond, OscMessage { "/corvel/tap", {} });
    std::vector<std::unique_ptr<OscTestClient>> hosts;

    for (const char* host : { "127.0.0.1", "127.0.0.2", "127.0.0.3" })
    {
        hosts.push_back (std::make_unique<OscTestClient> (Transport::udp, server->getPort(), host));
        hosts.back()->sendBundle (taps);
    }

    juce::Thread::sleep (500); // the I/O thread queues what it may meanwhile

    hosts.front()->send ({ "/corvel/stop", {} });
    const auto stop = make (WireFrames::sequence, 0, 0);
    ASSERT_TRUE (pumpUntil ([&]
        { const auto frames = commandFrames();
            return std::find (frames.begin(), frames.end(), stop) != frames.end(); }));

    const auto frames = commandFrames();
    // A packet's commands wait whole or not at all: two bundles fit, the third is dropped.
    const auto fitting = (OscServer::maxQueuedRequests / OscTransport::requestsPerSecond) * OscTransport::requestsPerSecond;
    EXPECT_EQ (std::count (frames.begin(), frames.end(), make (WireFrames::tap)), fitting) << "the rest dropped, none queued for later";
}
