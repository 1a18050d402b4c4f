// The web server over loopback, with raw sockets and a WebSocket client:
// what a browser does, and what no browser would. After each abuse a good
// device still gets its command through.

#include "remote/WebServer.h"
#include "remote/AccessControl.h"
#include "remote/IoThread.h"
#include "remote/PairingSecrets.h"
#include "remote/RemoteMessage.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
// Short, so that a test waits a second where a device would wait ten.
constexpr WebServer::Timing testTiming { 1000, 1000, 300 };

// Long enough for each timing above to pass twice on a loaded machine.
constexpr int closeDeadlineMs = 8000;

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        secrets = PairingSecrets::make().value();
        io.post ([a = access, s = secrets]
            {
                a->setSecrets (s);
                a->setPairingOpen (true); });

        WebServer::Events events;
        events.command = [this] (const juce::String& device, const RemoteMessage::Command& command)
        {
            std::lock_guard<std::mutex> guard (lock);
            commands.push_back ({ device, command });
            changed.notify_all();
        };
        events.devicesChanged = [this] (std::vector<AccessControl::Device> list)
        {
            std::lock_guard<std::mutex> guard (lock);
            devices = std::move (list);
            changed.notify_all();
        };
        events.watchChanged = [this] (std::bitset<ConsoleMirror::numRecalls> recalls)
        {
            std::lock_guard<std::mutex> guard (lock);
            watched = recalls;
            changed.notify_all();
        };

        server = std::make_unique<WebServer> (io, access, events, timing());
        ASSERT_TRUE (server->start (IpAddress::localhost, 0).wasOk());
        port = server->getPort();
        setState ("first");
    }

    /** How long clients may take here. */
    virtual WebServer::Timing timing() const { return testTiming; }

    void TearDown() override
    {
        server->stop();
        server.reset();

        // Events stop once the stop has run on the I/O thread.
        juce::WaitableEvent stopped;
        io.post ([&]
            { stopped.signal(); });
        ASSERT_TRUE (stopped.wait (WebClient::defaultTimeoutMs));
    }

    void setState (const std::string& mark)
    {
        server->setState (R"({"type":"state","viewOnly":false,"mark":")" + mark + "\"}",
            R"({"type":"state","viewOnly":true,"mark":")" + mark + "\"}");
    }

    template <typename Condition>
    bool waitFor (Condition condition, int timeoutMs = WebClient::defaultTimeoutMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), condition);
    }

    size_t countCommands()
    {
        std::lock_guard<std::mutex> guard (lock);
        return commands.size();
    }

    int connectionsOf (const juce::String& id)
    {
        for (const auto& device : devices)
            if (device.id == id)
                return device.connections;

        return -1;
    }

    std::unique_ptr<WebClient> connect()
    {
        auto client = std::make_unique<WebClient> (port);
        EXPECT_TRUE (client->connect());
        return client;
    }

    /** A fresh session cookie, paired by the QR address (or the view-only one). */
    std::string pair (bool viewOnly = false)
    {
        auto reply = connect()->get ("/pair/" + (viewOnly ? secrets.viewOnlyToken : secrets.token).toStdString());
        EXPECT_TRUE (reply.has_value());
        EXPECT_EQ (reply.has_value() ? reply->status : 0, 303);
        return reply.has_value() ? WebClient::sessionCookie (*reply) : std::string();
    }

    /** An open page of the session, past its first state. */
    std::unique_ptr<WebClient> openPage (const std::string& cookie)
    {
        auto page = connect();
        EXPECT_TRUE (page->openSocket (cookie));
        EXPECT_TRUE (page->receive().has_value());
        return page;
    }

    /** A device paired now sends a tap, and it arrives as a command. */
    void expectGoodDeviceServed()
    {
        const auto before = countCommands();
        auto page = openPage (pair());
        ASSERT_TRUE (page->send (R"({"cmd":"tap"})"));
        EXPECT_TRUE (waitFor ([&]
            { return commands.size() > before && commands.back().second.kind == RemoteMessage::Kind::tap; }))
            << "a good device's command did not arrive";
    }

    IoThread io;
    std::shared_ptr<AccessControl> access = std::make_shared<AccessControl>();
    PairingSecrets secrets;
    std::unique_ptr<WebServer> server;
    int port = 0;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<juce::String, RemoteMessage::Command>> commands;
    std::vector<AccessControl::Device> devices;
    std::bitset<ConsoleMirror::numRecalls> watched;
};
} // namespace

TEST_F (WebServerTest, PairsByTheQrAddressAndServesThePanelToItsSession)
{
    auto client = connect();
    const auto before = client->get ("/");
    ASSERT_TRUE (before.has_value());
    EXPECT_EQ (before->status, 200);
    EXPECT_NE (before->body.find ("action=\"/pair\""), std::string::npos) << "the pairing page";

    const auto paired = client->get ("/pair/" + secrets.token.toStdString());
    ASSERT_TRUE (paired.has_value());
    EXPECT_EQ (paired->status, 303);
    EXPECT_EQ (paired->header ("location"), "/");

    const auto setCookie = paired->header ("set-cookie");
    EXPECT_NE (setCookie.find ("HttpOnly"), std::string::npos) << setCookie;
    EXPECT_NE (setCookie.find ("SameSite=Strict"), std::string::npos) << setCookie;
    EXPECT_NE (setCookie.find ("Path=/"), std::string::npos) << setCookie;

    const auto cookie = WebClient::sessionCookie (*paired);
    EXPECT_GE (cookie.size(), std::string ("corvel_session=").size() + 32);

    const auto panel = client->get ("/", cookie);
    ASSERT_TRUE (panel.has_value());
    EXPECT_EQ (panel->status, 200);
    EXPECT_NE (panel->body.find ("panel.js"), std::string::npos) << "the panel page";

    for (const auto* header : { "cache-control", "content-security-policy", "x-content-type-options" })
        EXPECT_FALSE (panel->header (header).empty()) << header;

    EXPECT_EQ (panel->header ("cache-control"), "no-store");
    EXPECT_EQ (before->header ("referrer-policy"), "same-origin") << "else a browser posts the code with Origin: null";
    EXPECT_EQ (panel->header ("content-security-policy"), "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");

    EXPECT_EQ (client->get ("/session", cookie)->status, 204);
    EXPECT_EQ (client->get ("/session")->status, 401);
    EXPECT_EQ (client->get ("/session", "corvel_session=" + std::string (48, '0'))->status, 401);

    ASSERT_TRUE (waitFor ([&]
        { return devices.size() == 1; }));
}

TEST_F (WebServerTest, TheCodePairsAndWrongCodesAreLimited)
{
    const auto wrong = secrets.code == "000000" ? std::string ("000001") : std::string ("000000");
    auto client = connect();

    for (int i = 0; i < CodeLimiter::perAddressLimit; ++i)
    {
        const auto reply = client->postCode (wrong);
        ASSERT_TRUE (reply.has_value());
        EXPECT_EQ (reply->status, 403);
        EXPECT_NE (reply->body.find ("Wrong code"), std::string::npos);
        EXPECT_TRUE (reply->header ("set-cookie").empty());
    }

    const auto limited = client->postCode (secrets.code.toStdString());
    ASSERT_TRUE (limited.has_value());
    EXPECT_EQ (limited->status, 429);
    const auto retryAfter = std::atoi (limited->header ("retry-after").c_str());
    EXPECT_GE (retryAfter, 55);
    EXPECT_LE (retryAfter, 60);
    EXPECT_NE (limited->body.find ("Try again in " + std::to_string (retryAfter) + " seconds"), std::string::npos);
    EXPECT_TRUE (limited->header ("set-cookie").empty());

    // The QR address is never limited.
    EXPECT_FALSE (pair().empty());

    // A page elsewhere may not send codes (and so use up the limit).
    const auto foreign = client->request ("POST", "/pair", { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", "http://evil.example" } }, "code=" + secrets.code.toStdString());
    ASSERT_TRUE (foreign.has_value());
    EXPECT_EQ (foreign->status, 403);
    EXPECT_TRUE (foreign->header ("set-cookie").empty());
}

TEST_F (WebServerTest, TheRightCodePairs)
{
    const auto reply = connect()->postCode (secrets.code.toStdString());
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->status, 303);
    EXPECT_NE (WebClient::sessionCookie (*reply), "");
    expectGoodDeviceServed();
}

TEST_F (WebServerTest, OldTokensAndClosedPairingPairNothing)
{
    const auto old = secrets;
    io.post ([a = access]
        { a->setSecrets (PairingSecrets::make().value()); });

    for (const auto& token : { old.token, old.viewOnlyToken })
    {
        const auto reply = connect()->get ("/pair/" + token.toStdString());
        ASSERT_TRUE (reply.has_value());
        EXPECT_EQ (reply->status, 403);
        EXPECT_NE (reply->body.find ("expired"), std::string::npos);
        EXPECT_TRUE (reply->header ("set-cookie").empty());
    }

    io.post ([a = access, s = old]
        {
            a->setSecrets (s);
            a->setPairingOpen (false); });

    const auto closed = connect()->get ("/pair/" + old.token.toStdString());
    ASSERT_TRUE (closed.has_value());
    EXPECT_EQ (closed->status, 403);
    EXPECT_TRUE (closed->header ("set-cookie").empty());
}

TEST_F (WebServerTest, ServesNothingElse)
{
    const auto cookie = pair();
    auto client = connect();

    for (const auto* target : { "/index.html", "/panel.html", "/pair.html", "/../etc/passwd", "/panel.js/", "/PANEL.CSS", "/ws", "/pair", "//", "/resources/web/panel.js", "*" })
    {
        const auto reply = client->get (target, cookie);
        ASSERT_TRUE (reply.has_value()) << target;
        EXPECT_EQ (reply->status, 404) << target;
    }

    for (const auto* method : { "POST", "PUT", "DELETE", "OPTIONS" })
    {
        const auto reply = client->request (method, "/", { { "Cookie", cookie } });
        ASSERT_TRUE (reply.has_value()) << method;
        EXPECT_EQ (reply->status, 404) << method;
    }

    EXPECT_EQ (client->get ("/panel.js")->status, 200);
    EXPECT_EQ (client->get ("/panel.css")->header ("content-type"), "text/css; charset=utf-8");
}

TEST_F (WebServerTest, RefusesHostsThatAreNotCorvels)
{
    const auto cookie = pair();

    for (const auto* host : { "evil.example", "evil.example:PORT", "192.0.2.1:PORT", "127.0.0.1:1", "127.0.0.1:PORT0", "0177.0.0.1:PORT" })
    {
        auto name = juce::String (host).replace ("PORT", juce::String (port)).toStdString();
        WebClient client (port, name);
        ASSERT_TRUE (client.connect());

        for (const auto* target : { "/", "/panel.js", "/session" })
        {
            const auto reply = client.get (target, cookie);
            ASSERT_TRUE (reply.has_value()) << name << target;
            EXPECT_EQ (reply->status, 421) << name << target;
        }

        // The token is not given away to another host either.
        const auto token = client.get ("/pair/" + secrets.token.toStdString());
        ASSERT_TRUE (token.has_value());
        EXPECT_EQ (token->status, 421);
        EXPECT_TRUE (token->header ("set-cookie").empty());

        WebClient socket (port, name);
        ASSERT_TRUE (socket.connect());
        int status = 0;
        EXPECT_FALSE (socket.openSocket (cookie, "http://" + name, &status)) << name;
        EXPECT_EQ (status, 421) << name;
    }

    // No Host at all.
    auto bare = connect();
    ASSERT_TRUE (bare->sendRaw ("GET / HTTP/1.1\r\nCookie: " + cookie + "\r\n\r\n"));
    EXPECT_EQ (bare->readRaw (closeDeadlineMs).substr (0, 12), "HTTP/1.1 421");

    WebClient local (port, "localhost:" + std::to_string (port));
    ASSERT_TRUE (local.connect());
    EXPECT_EQ (local.get ("/", cookie)->status, 200);
}

TEST_F (WebServerTest, AWebSocketNeedsASessionAndCorvelsOwnPage)
{
    const auto cookie = pair();

    struct Case
    {
        std::string cookie, origin;
        const char* what;
    };

    const Case cases[] = {
        { "", "", "no session" },
        { "corvel_session=" + std::string (48, 'a'), "", "a made-up session" },
        { cookie, "http://evil.example", "another page's origin" },
        { cookie, "https://127.0.0.1:" + std::to_string (port), "another scheme" },
        { cookie, "http://localhost:" + std::to_string (port), "another name of this host" },
        { cookie, "null", "an opaque origin" },
    };

    for (const auto& c : cases)
    {
        auto client = connect();
        int status = 0;
        EXPECT_FALSE (client->openSocket (c.cookie, c.origin.empty() ? std::optional<std::string> {} : c.origin, &status)) << c.what;
        EXPECT_EQ (status, 403) << c.what;
    }

    // No Origin at all.
    auto bare = connect();
    int status = 0;
    EXPECT_FALSE (bare->openSocket (cookie, std::string(), &status));
    EXPECT_EQ (status, 403);

    auto page = connect();
    ASSERT_TRUE (page->openSocket (cookie));
    const auto state = page->receive();
    ASSERT_TRUE (state.has_value());
    EXPECT_NE (state->find (R"("mark":"first")"), std::string::npos) << *state;

    setState ("second");
    EXPECT_TRUE (page->receiveContaining (R"("mark":"second")").has_value());
}

TEST_F (WebServerTest, MalformedRequestsEndTheirConnection)
{
    struct Case
    {
        std::string bytes;
        const char* what;
    };

    const std::string host = "Host: 127.0.0.1:" + std::to_string (port) + "\r\n";

    const Case cases[] = {
        { std::string ("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "a TLS hello" },
        { "GET\r\n\r\n", "a request line without a target" },
        { "GET / HTTP/9.9\r\n" + host + "\r\n", "an unknown version" },
        { "GET / HTTP/1.1\r\n" + host + "No colon here\r\n\r\n", "a header without a colon" },
        { "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string (9000, 'x') + "\r\n\r\n", "headers over 8 KiB" },
        { "GET /" + std::string (9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "a request line over 8 KiB" },
        { "POST /pair HTTP/1.1\r\n" + host + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5000\r\n\r\n" + std::string (5000, 'c'), "a body over 1 KiB" },
        { "POST /pair HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "a broken chunk" },
        { "GET / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", "a negative length" },
        { std::string ("GET / HTTP/1.1\r\nHo\0st: x\r\n\r\n", 28), "a zero byte in a header" },
    };

    for (const auto& c : cases)
    {
        auto client = connect();
        ASSERT_TRUE (client->sendRaw (c.bytes)) << c.what;
        const auto answer = client->readRaw (closeDeadlineMs);
        EXPECT_TRUE (answer.empty() || answer.rfind ("HTTP/1.1 200", 0) != 0) << c.what << ": " << answer.substr (0, 40);
        EXPECT_TRUE (client->waitForServerClose (100)) << c.what << ": still open";
    }

    expectGoodDeviceServed();
}

TEST_F (WebServerTest, SlowAndUnfinishedRequestsTimeOut)
{
    const std::vector<std::string> partial = {
        "",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1",
        "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\ncode=",
    };

    std::vector<std::unique_ptr<WebClient>> clients;

    for (const auto& bytes : partial)
    {
        clients.push_back (connect());
        ASSERT_TRUE (bytes.empty() || clients.back()->sendRaw (bytes));
    }

    const auto start = std::chrono::steady_clock::now();

    for (auto& client : clients)
        EXPECT_TRUE (client->waitForServerClose (closeDeadlineMs));

    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (testTiming.requestMs / 2)) << "closed before its time";

    // A WebSocket handshake that never completes is the same.
    auto handshake = connect();
    ASSERT_TRUE (handshake->sendRaw ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\nUpgrade: websocket\r\n"));
    EXPECT_TRUE (handshake->waitForServerClose (closeDeadlineMs));

    expectGoodDeviceServed();
}

TEST_F (WebServerTest, AFloodOfConnectionsLeavesOpenPagesAlone)
{
    const auto cookie = pair();
    auto page = openPage (cookie);

    std::vector<std::unique_ptr<WebClient>> flood;

    for (int i = 0; i < 3 * WebServer::maxRequestConnections; ++i)
    {
        flood.push_back (std::make_unique<WebClient> (port));
        flood.back()->connect();
        flood.back()->sendRaw ("GET / HTTP/1.1\r\n");
    }

    setState ("after the flood");
    EXPECT_TRUE (page->receiveContaining ("after the flood").has_value());
    ASSERT_TRUE (page->send (R"({"cmd":"stop"})"));
    EXPECT_TRUE (waitFor ([&]
        { return ! commands.empty() && commands.back().second.kind == RemoteMessage::Kind::stop; }));

    expectGoodDeviceServed();
}

TEST_F (WebServerTest, BadWebSocketMessagesEndThatConnection)
{
    struct Case
    {
        std::string text;
        bool binary;
        const char* what;
    };

    const Case cases[] = {
        { R"({"cmd":"recall","n":5})", true, "a binary frame" },
        { "not json", false, "text that is not JSON" },
        { R"({"cmd":"recall","n":49})", false, "a recall out of range" },
        { R"({"cmd":"page","n":0})", false, "a page out of range" },
        { R"({"cmd":"blackout"})", false, "an unknown command" },
        { R"({"cmd":"stop","pad":")" + std::string (2000, 'x') + "\"}", false, "a message over 1 KiB" },
    };

    for (const auto& c : cases)
    {
        auto page = openPage (pair());
        ASSERT_TRUE (c.binary ? page->sendBinary (c.text) : page->send (c.text)) << c.what;
        EXPECT_TRUE (page->waitForServerClose (closeDeadlineMs)) << c.what;
    }

    // Bytes that are no WebSocket frame at all (unmasked, reserved opcode).
    for (const auto& bytes : { std::string ("\x83\x00", 2), std::string ("\x81\x05hello", 7), std::string (64, '\xff') })
    {
        auto page = openPage (pair());
        ASSERT_TRUE (page->sendRaw (bytes));
        EXPECT_TRUE (page->waitForServerClose (closeDeadlineMs));
    }

    EXPECT_EQ (countCommands(), 0u) << "nothing bad reached the console";
    expectGoodDeviceServed();
}

TEST_F (WebServerTest, APageThatFloodsIsClosed)
{
    auto flooder = openPage (pair());
    const int sent = 4 * WebServer::messageBurst;

    for (int i = 0; i < sent && flooder->send (R"({"cmd":"tap"})"); ++i)
    {
    }

    EXPECT_TRUE (flooder->waitForServerClose (closeDeadlineMs));
    EXPECT_GE (countCommands(), (size_t) WebServer::messageBurst / 2) << "a burst a person could make still goes through";
    EXPECT_LE (countCommands(), (size_t) (WebServer::messageBurst + WebServer::messagesPerSecond)) << "the flood was let through";

    expectGoodDeviceServed();
}

TEST_F (WebServerTest, APageThatStopsAnsweringPingsIsClosed)
{
    const auto cookie = pair();
    auto silent = openPage (cookie);
    auto answering = openPage (cookie);

    // Reading answers pings; the silent page reads nothing at the WebSocket
    // level. Each client runs only while it is called, so the two take turns.
    const auto start = std::chrono::steady_clock::now();
    bool silentClosed = false;

    while (! silentClosed && std::chrono::steady_clock::now() - start < std::chrono::milliseconds (closeDeadlineMs))
    {
        silentClosed = silent->waitForServerClose (20);
        answering->receive (20);
    }

    EXPECT_TRUE (silentClosed);
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (testTiming.pingMs)) << "closed before a ping was missed";

    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (4 * testTiming.pingMs))
        answering->receive (50);

    ASSERT_TRUE (answering->send (R"({"cmd":"step"})"));
    EXPECT_TRUE (waitFor ([&]
        { return ! commands.empty() && commands.back().second.kind == RemoteMessage::Kind::step; }));
}

TEST_F (WebServerTest, ViewOnlySendsNothing)
{
    auto viewer = openPage (pair (true));

    setState ("viewer");
    const auto state = viewer->receiveContaining ("viewer");
    ASSERT_TRUE (state.has_value());
    EXPECT_NE (state->find (R"("viewOnly":true)"), std::string::npos);

    for (const auto* command : { R"({"cmd":"tap"})", R"({"cmd":"recall","n":1})", R"({"cmd":"gm","action":"fulloff"})", R"({"cmd":"page","n":2})" })
        ASSERT_TRUE (viewer->send (command));

    // The watch comes after the commands on the same connection: once it
    // counts, the commands before it have been read and dropped.
    ASSERT_TRUE (viewer->send (R"({"cmd":"watch","recalls":[7]})"));
    ASSERT_TRUE (waitFor ([&]
        { return watched.count() == 1 && watched[6]; }));
    EXPECT_EQ (countCommands(), 0u);

    expectGoodDeviceServed();
}

TEST_F (WebServerTest, TheSeventeenthDeviceIsRefused)
{
    std::vector<std::string> cookies;
    std::vector<std::unique_ptr<WebClient>> pages;

    for (int i = 0; i < AccessControl::maxDevices; ++i)
    {
        cookies.push_back (pair());
        pages.push_back (openPage (cookies.back()));
    }

    const auto seventeenth = pair();
    const auto refused = connect()->get ("/", seventeenth);
    ASSERT_TRUE (refused.has_value());
    EXPECT_EQ (refused->status, 503);
    EXPECT_NE (refused->body.find ("Corvel serves 16 devices at once"), std::string::npos);

    int status = 0;
    EXPECT_FALSE (connect()->openSocket (seventeenth, std::nullopt, &status));
    EXPECT_EQ (status, 503);

    // A second tab of a connected device is no new device.
    auto secondTab = openPage (cookies[0]);
    ASSERT_TRUE (secondTab->send (R"({"cmd":"bounce"})"));
    EXPECT_TRUE (waitFor ([&]
        { return ! commands.empty() && commands.back().second.kind == RemoteMessage::Kind::bounce; }));

    // One leaves: the seventeenth gets in.
    pages[3]->close();
    ASSERT_TRUE (waitFor ([&]
        { return std::count_if (devices.begin(), devices.end(), [] (const auto& d)
                     { return d.connections > 0; })
                 < AccessControl::maxDevices; }));
    auto late = openPage (seventeenth);
    ASSERT_TRUE (late->send (R"({"cmd":"forward"})"));
    EXPECT_TRUE (waitFor ([&]
        { return ! commands.empty() && commands.back().second.kind == RemoteMessage::Kind::forward; }));
}

TEST_F (WebServerTest, ForgettingADeviceEndsItsSessionAndDisconnectingKeepsIt)
{
    const auto kept = pair();
    const auto forgotten = pair();
    auto keptPage = openPage (kept);
    auto forgottenPage = openPage (forgotten);

    ASSERT_TRUE (waitFor ([&]
        { return devices.size() == 2 && devices[0].connections == 1 && devices[1].connections == 1; }));
    const auto keptId = devices[0].id;
    const auto forgottenId = devices[1].id;

    server->disconnectDevice (keptId);
    EXPECT_TRUE (keptPage->waitForServerClose (closeDeadlineMs));
    EXPECT_EQ (connect()->get ("/session", kept)->status, 204);
    auto reopened = openPage (kept);

    server->forgetDevice (forgottenId);
    EXPECT_TRUE (forgottenPage->waitForServerClose (closeDeadlineMs));
    ASSERT_TRUE (waitFor ([&]
        { return devices.size() == 1 && devices[0].id == keptId; }));
    EXPECT_EQ (connect()->get ("/session", forgotten)->status, 401);

    int status = 0;
    EXPECT_FALSE (connect()->openSocket (forgotten, std::nullopt, &status));
    EXPECT_EQ (status, 403);

    ASSERT_TRUE (reopened->send (R"({"cmd":"reverse"})"));
    EXPECT_TRUE (waitFor ([&]
        { return ! commands.empty() && commands.back().second.kind == RemoteMessage::Kind::reverse; }));
}

namespace
{
// A slow device that is still there: it answers pings, just late, so the
// server's pings (short elsewhere) do not end it while the states pile up.
class SlowDeviceTest : public WebServerTest
{
protected:
    WebServer::Timing timing() const override { return { testTiming.requestMs, testTiming.handshakeMs, 10000 }; }
};
} // namespace

TEST_F (SlowDeviceTest, GetsTheNewestStateNotAQueue)
{
    auto slow = openPage (pair());
    auto quick = openPage (pair());

    // Far more state than a socket's buffers hold (the kernel's grow to some
    // megabytes on loopback), while the slow page reads none.
    const std::string padding (64000, 'p');
    constexpr int states = 2000;

    for (int i = 1; i <= states; ++i)
        setState (std::to_string (i) + "\",\"padding\":\"" + padding);

    EXPECT_TRUE (quick->receiveContaining ("\"mark\":\"" + std::to_string (states) + "\"").has_value());

    int received = 0;
    bool newest = false;

    while (! newest)
    {
        const auto message = slow->receive();
        ASSERT_TRUE (message.has_value()) << "after " << received;
        ++received;
        newest = message->find ("\"mark\":\"" + std::to_string (states) + "\"") != std::string::npos;
    }

    EXPECT_LT (received, states / 4) << "the slow page was sent a queue";
}
