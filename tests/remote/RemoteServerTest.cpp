// The whole remote over loopback with the simulated console: what a device
// sends reaches the console as the window's frames, what the desk changes
// reaches every device, and after every kind of abuse a good device's tap
// still reaches the console.

#include "remote/RemoteServer.h"
#include "consoles/ConsoleProcess.h"
#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Short, so that a test waits a second where a device would wait ten.
constexpr RemoteServer::Timing testTiming { 1000, 1000, 300 };

constexpr int deadlineMs = 15000;

class RemoteServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
        net = std::make_unique<LpNet> ("127.0.0.1", console.getTcpPort());
        mirror = std::make_unique<ConsoleMirror> (*net);
        server = std::make_unique<RemoteServer> (*mirror, io, testTiming);
        ASSERT_TRUE (server->start (0, IpAddress::localhost).wasOk());
        server->setPairingOpen (true);
        port = server->getPort();
        ASSERT_TRUE (pumpUntil ([this]
            { return mirror->getSnapshot().connected; }));
    }

    void TearDown() override
    {
        server.reset();
        mirror.reset();
        net.reset();
    }

    // The mirror and the server's callbacks live on this (the message) thread.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = deadlineMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    // The next state a page receives that contains text, the message loop running meanwhile.
    std::optional<std::string> stateWith (WebClient& page, const std::string& text)
    {
        std::optional<std::string> found;
        pumpUntil ([&]
            {
                if (const auto message = page.receive (5); message.has_value() && message->find (text) != std::string::npos)
                    found = message;

                return found.has_value(); });
        return found;
    }

    std::string token (bool viewOnly = false) const
    {
        const auto pairing = server->getPairing();
        const auto& address = (viewOnly ? pairing.viewOnlyAddresses : pairing.pairAddresses)[0];
        return address.fromLastOccurrenceOf ("/", false, false).toStdString();
    }

    std::unique_ptr<WebClient> connect()
    {
        auto client = std::make_unique<WebClient> (port);
        EXPECT_TRUE (client->connect());
        return client;
    }

    std::string pair (bool viewOnly = false)
    {
        const auto reply = connect()->get ("/pair/" + token (viewOnly));
        EXPECT_TRUE (reply.has_value() && reply->status == 303);
        return reply.has_value() ? WebClient::sessionCookie (*reply) : std::string();
    }

    std::unique_ptr<WebClient> openPage (const std::string& cookie)
    {
        auto page = connect();
        EXPECT_TRUE (page->openSocket (cookie));
        EXPECT_TRUE (stateWith (*page, "\"type\":\"state\"").has_value());
        return page;
    }

    /** A device paired now taps, and the console reads the tap frame. */
    void expectLinkStillServing()
    {
        // Pages that an abuse opened may still be closing.
        ASSERT_TRUE (pumpUntil ([this]
            {
                int connected = 0;

                for (const auto& device : server->getDevices())
                    connected += device.connections > 0 ? 1 : 0;

                return connected < RemoteServer::maxDevices; }));

        console.clearEvents();
        auto page = openPage (pair());
        ASSERT_TRUE (page->send (R"({"cmd":"tap"})"));
        EXPECT_TRUE (pumpUntil ([&]
            { return console.countEvents (ConsoleProcess::frame ("tap")) > 0; }))
            << "the good device's tap did not reach the console";
    }

    ConsoleProcess console;
    std::unique_ptr<LpNet> net;
    std::unique_ptr<ConsoleMirror> mirror;
    IoThread io;
    std::unique_ptr<RemoteServer> server;
    int port = 0;
};
} // namespace

TEST_F (RemoteServerTest, EachCommandReachesTheConsoleAsTheWindowsFrame)
{
    struct Case
    {
        const char* message;
        const char* command;
        std::function<bool (const juce::var&)> matches;
    };

    const auto field = [] (const char* name, juce::var value)
    { return [name, value] (const juce::var& e)
      { return e.getProperty (name, {}) == value; }; };
    const auto any = [] (const juce::var&)
    { return true; };

    const Case cases[] = {
        { R"({"cmd":"recall","n":1})", "recall", field ("recall", 0) },
        { R"({"cmd":"recall","n":48})", "recall", field ("recall", 47) },
        { R"({"cmd":"stop"})", "sequence", field ("motion", "stop") },
        { R"({"cmd":"reverse"})", "sequence", field ("motion", "reverse") },
        { R"({"cmd":"forward"})", "sequence", field ("motion", "forward") },
        { R"({"cmd":"bounce"})", "sequence", field ("motion", "bally") },
        { R"({"cmd":"step"})", "sequence", field ("motion", "step") },
        { R"({"cmd":"tap"})", "tap", any },
        { R"({"cmd":"gm","action":"fullon"})", "gmLevel", field ("level", 8192) },
        { R"({"cmd":"gm","action":"fulloff"})", "gmLevel", field ("level", 0) },
        { R"({"cmd":"gm","action":"fadeon"})", "gmFade", any },
        { R"({"cmd":"gm","action":"fadeoff"})", "gmFade", any },
        { R"({"cmd":"page","n":24})", "pageSet", field ("page", 23) },
    };

    auto page = openPage (pair());

    for (const auto& c : cases)
    {
        console.clearEvents();
        ASSERT_TRUE (page->send (c.message)) << c.message;
        const auto frame = ConsoleProcess::frame (c.command);
        EXPECT_TRUE (pumpUntil ([&]
            { return console.countEvents ([&] (const juce::var& e)
                         { return frame (e) && c.matches (e); })
                     == 1; }))
            << c.message;
    }
}

TEST_F (RemoteServerTest, ADeskChangeReachesEveryDevice)
{
    auto first = openPage (pair());
    auto second = openPage (pair (true));

    // The desk counts recalls from 1, as the page does.
    ASSERT_TRUE (console.desk ("name 5 Blue Chase"));
    ASSERT_TRUE (console.desk ("on 5"));

    for (auto* page : { first.get(), second.get() })
    {
        const auto state = stateWith (*page, R"({"n":5,"name":"Blue Chase","active":true,"known":true})");
        EXPECT_TRUE (state.has_value());
    }

    // A page that connects now gets the whole state at once: its first message.
    auto late = connect();
    ASSERT_TRUE (late->openSocket (pair()));
    const auto firstState = stateWith (*late, "\"type\":\"state\"");
    ASSERT_TRUE (firstState.has_value());
    EXPECT_NE (firstState->find (R"("name":"Blue Chase","active":true)"), std::string::npos) << *firstState;
}

TEST_F (RemoteServerTest, ViewOnlySendsNothingToTheConsole)
{
    auto viewer = openPage (pair (true));

    for (const auto* message : { R"({"cmd":"tap"})", R"({"cmd":"recall","n":3})", R"({"cmd":"gm","action":"fulloff"})", R"({"cmd":"page","n":2})" })
        ASSERT_TRUE (viewer->send (message));

    // Once its connection has closed, everything it sent has been read.
    viewer->close();
    ASSERT_TRUE (pumpUntil ([this]
        {
            const auto devices = server->getDevices();
            return ! devices.empty() && devices[0].connections == 0; }));

    expectLinkStillServing();
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("tap")), 1) << "only the good device's tap";
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("recall")), 0);
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("gmLevel")), 0);
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("pageSet")), 0);
}

TEST_F (RemoteServerTest, ForgettingADeviceEndsItsSession)
{
    const auto cookie = pair();
    auto page = openPage (cookie);
    ASSERT_TRUE (pumpUntil ([this]
        { return server->getDevices().size() == 1 && server->getDevices()[0].connections == 1; }));

    int changes = 0;
    server->onDevicesChanged = [&]
    { ++changes; };
    server->forgetDevice (server->getDevices()[0].id);

    ASSERT_TRUE (pumpUntil ([this]
        { return server->getDevices().empty(); }));
    EXPECT_GT (changes, 0);
    EXPECT_TRUE (page->waitForServerClose (deadlineMs));
    EXPECT_EQ (connect()->get ("/session", cookie)->status, 401);
    server->onDevicesChanged = nullptr;

    expectLinkStillServing();
}

TEST_F (RemoteServerTest, AbuseLeavesTheLinkServing)
{
    const auto host = "Host: 127.0.0.1:" + std::to_string (port) + "\r\n";

    struct Abuse
    {
        const char* what;
        std::function<void()> act;
    };

    const auto raw = [this] (std::string bytes)
    {
        return [this, bytes]
        {
            auto client = connect();
            client->sendRaw (bytes);
            EXPECT_TRUE (client->waitForServerClose (deadlineMs));
        };
    };

    const Abuse abuses[] = {
        { "malformed HTTP", raw ("GET / HTTP/1.1\r\n" + host + "No colon\r\n\r\n") },
        { "oversized headers", raw ("GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string (10000, 'x') + "\r\n\r\n") },
        { "slow headers", raw ("GET / HTTP/1.1\r\n" + host) },
        { "a flood of connections", [this]
            {
                std::vector<std::unique_ptr<WebClient>> flood;

                for (int i = 0; i < 200; ++i)
                {
                    flood.push_back (std::make_unique<WebClient> (port));
                    flood.back()->connect();
                }
            } },
        { "garbage frames", [this]
            {
                auto page = openPage (pair());
                page->sendRaw (std::string (64, '\xff'));
                EXPECT_TRUE (page->waitForServerClose (deadlineMs));
            } },
        { "an oversized message", [this]
            {
                auto page = openPage (pair());
                page->send (R"({"cmd":"tap","pad":")" + std::string (4000, 'p') + "\"}");
                EXPECT_TRUE (page->waitForServerClose (deadlineMs));
            } },
        { "a wrong Host", [this]
            {
                WebClient client (port, "evil.example:" + std::to_string (port));
                ASSERT_TRUE (client.connect());
                EXPECT_EQ (client.get ("/pair/" + token())->status, 421);
            } },
        { "a wrong Origin", [this]
            {
                int status = 0;
                EXPECT_FALSE (connect()->openSocket (pair(), std::string ("http://evil.example"), &status));
                EXPECT_EQ (status, 403);
            } },
        { "no session", [this]
            {
                int status = 0;
                EXPECT_FALSE (connect()->openSocket ({}, std::nullopt, &status));
                EXPECT_EQ (status, 403);
            } },
        { "wrong codes until limited", [this]
            {
                auto client = connect();
                int status = 0;

                for (int i = 0; i < 6; ++i)
                    status = client->postCode ("1234567")->status;

                EXPECT_EQ (status, 429);
            } },
        { "a seventeenth device", [this]
            {
                std::vector<std::unique_ptr<WebClient>> pages;

                for (int i = 0; i < RemoteServer::maxDevices; ++i)
                    pages.push_back (openPage (pair()));

                int status = 0;
                EXPECT_FALSE (connect()->openSocket (pair(), std::nullopt, &status));
                EXPECT_EQ (status, 503);
            } },
    };

    for (const auto& abuse : abuses)
    {
        SCOPED_TRACE (abuse.what);
        abuse.act();
        expectLinkStillServing();
    }
}
