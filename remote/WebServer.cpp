// The one file that speaks HTTP and WebSocket (Boost.Beast over Asio).

#include "WebServer.h"

#include "HostCheck.h"
#include "IoContext.h"
#include "WebFiles.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <list>
#include <optional>

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr const char* pageSecurityPolicy = "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'";

// How long an accept that failed (out of file handles, say) waits before the next.
constexpr int acceptRetryMs = 100;

// How long the interface addresses are trusted before a Host that is not
// among them has them read again.
constexpr juce::uint32 addressesFreshMs = 2000;

std::string_view asView (beast::string_view text) { return { text.data(), text.size() }; }

juce::String asString (beast::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

std::string binaryText (const char* data, int size) { return std::string (data, (size_t) size); }

juce::String escapeHtml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

// The pairing page, with a message where the page leaves room for one.
std::string pairPage (const juce::String& message)
{
    auto page = juce::String::fromUTF8 (WebFiles::pair_html, WebFiles::pair_htmlSize);

    if (message.isNotEmpty())
        page = page.replace ("<!--message-->", "<p class=\"message\" role=\"alert\">" + escapeHtml (message) + "</p>");

    return page.toStdString();
}

Response makeResponse (const Request& request, http::status status, const char* type, std::string body)
{
    Response response { status, request.version() };
    response.set (http::field::cache_control, "no-store");
    response.set ("X-Content-Type-Options", "nosniff");

    if (type != nullptr)
    {
        response.set (http::field::content_type, type);

        // Same origin: the pairing form's POST carries Corvel's own Origin (with
        // no referrer at all, browsers send "null", which is refused), and
        // nothing goes to other sites.
        if (juce::String (type).startsWith ("text/html"))
        {
            response.set ("Content-Security-Policy", pageSecurityPolicy);
            response.set ("Referrer-Policy", "same-origin");
        }
    }

    response.body() = std::move (body);
    response.keep_alive (request.keep_alive());
    response.prepare_payload();
    return response;
}

Response htmlResponse (const Request& request, http::status status, std::string body)
{
    return makeResponse (request, status, "text/html; charset=utf-8", std::move (body));
}

Response redirectHome (const Request& request, const juce::String& sessionSecret)
{
    auto response = makeResponse (request, http::status::see_other, nullptr, {});
    response.set (http::field::location, "/");
    response.set (http::field::set_cookie, AccessControl::makeSetCookie (sessionSecret).toStdString());
    return response;
}

// The value of one field of an application/x-www-form-urlencoded body.
juce::String formField (const std::string& body, const juce::String& name)
{
    for (const auto& pair : juce::StringArray::fromTokens (juce::String::fromUTF8 (body.data(), (int) body.size()), "&", {}))
        if (pair.upToFirstOccurrenceOf ("=", false, false) == name)
            return juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' '));

    return {};
}

const juce::String deviceLimitMessage = "Corvel serves " + juce::String (AccessControl::maxDevices) + " devices at once. Close Corvel's page on another device, or ask the operator to disconnect one.";
const juce::String expiredMessage = "This pairing address has expired or pairing is closed. Enter the pairing code that Corvel shows.";
} // namespace

//==============================================================================
class RequestConnection;
class PageSocket;

struct WebServer::Impl : std::enable_shared_from_this<Impl>
{
    Impl (asio::io_context& c, std::shared_ptr<AccessControl> a, Events e, Timing t)
        : context (c), acceptor (c), retryTimer (c), events (std::move (e)), timing (t), access (std::move (a)) {}

    void accept();
    void admit (tcp::socket socket);
    void stopAll();

    /** The answer to a request that is not a WebSocket upgrade. */
    Response respond (const Request& request, const juce::String& address);

    /** Why a request may not become a WebSocket (an answer to send), or none when it may. */
    std::optional<Response> refuseUpgrade (const Request& request, const AccessControl::Device*& device);

    bool isOwnHost (const juce::String& host);
    void deliverState();
    void tellDevices();
    void tellWatch();
    void forSocketsOf (const juce::String& deviceId, const std::function<void (PageSocket&)>& action);

    asio::io_context& context;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    Events events;
    Timing timing;
    int port = 0;
    bool stopped = false;

    std::shared_ptr<AccessControl> access;
    juce::Array<IpAddress> ownAddresses;
    juce::uint32 addressesReadAt = 0;

    std::list<std::shared_ptr<RequestConnection>> requests; // oldest first
    std::list<std::shared_ptr<PageSocket>> sockets;
    std::shared_ptr<const std::string> fullState, viewOnlyState;
    std::optional<std::bitset<ConsoleMirror::numRecalls>> toldWatch;
};

//==============================================================================
/** One connection until it becomes a WebSocket: requests read and answered in turn. */
class RequestConnection final : public std::enable_shared_from_this<RequestConnection>
{
public:
    RequestConnection (std::shared_ptr<WebServer::Impl> s, tcp::socket socket, juce::String a)
        : server (std::move (s)), stream (std::move (socket)), address (std::move (a)) {}

    void start() { readNext(); }

    void close()
    {
        beast::error_code ignored;
        stream.socket().shutdown (tcp::socket::shutdown_both, ignored);
        stream.close();
    }

private:
    void readNext();
    void onRead (beast::error_code error);
    void send (Response response);
    void finish();

    std::shared_ptr<WebServer::Impl> server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer { (size_t) (WebServer::maxHeaderBytes + WebServer::maxBodyBytes) };
    std::optional<http::request_parser<http::string_body>> parser;
    juce::String address;
    bool finished = false;
};

//==============================================================================
/** One open page's WebSocket: the newest state out, commands in. */
class PageSocket final : public std::enable_shared_from_this<PageSocket>
{
public:
    PageSocket (std::shared_ptr<WebServer::Impl> s, beast::tcp_stream stream, const AccessControl::Device& device, juce::String a)
        : deviceId (device.id), viewOnly (device.viewOnly), server (std::move (s)), ws (std::move (stream)), address (std::move (a))
    {
        watch.set();
    }

    void start (Request request);

    /** Sends the newest state once whatever is being written has gone. */
    void deliver();

    /** Ends the connection with a close frame. */
    void close (websocket::close_code code);

    /** Ends the connection at once. */
    void drop()
    {
        beast::error_code ignored;
        beast::get_lowest_layer (ws).socket().shutdown (tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer (ws).close();
    }

    const juce::String deviceId;
    const bool viewOnly;
    std::bitset<ConsoleMirror::numRecalls> watch;
    bool counted = false; // opened in the device's count of connections

private:
    void readNext();
    void onRead (beast::error_code error);
    void writeNewest();
    void finish();

    std::shared_ptr<WebServer::Impl> server;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    juce::String address;
    std::shared_ptr<const std::string> sending;
    bool open = false, writing = false, stale = false, closing = false, finished = false;

    // Messages this page may still send now; refilled as time passes.
    double allowance = WebServer::messageBurst;
    std::chrono::steady_clock::time_point allowanceAt = std::chrono::steady_clock::now();
};

//==============================================================================
void RequestConnection::readNext()
{
    parser.emplace();
    parser->header_limit (WebServer::maxHeaderBytes);
    parser->body_limit (WebServer::maxBodyBytes);

    stream.expires_after (std::chrono::milliseconds (server->timing.requestMs));
    http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code error, size_t)
        { self->onRead (error); });
}

void RequestConnection::onRead (beast::error_code error)
{
    // Malformed, too long, too slow or gone: the connection ends, unanswered.
    if (error || server->stopped)
        return finish();

    auto request = parser->release();

    if (! websocket::is_upgrade (request))
        return send (server->respond (request, address));

    const AccessControl::Device* device = nullptr;

    if (auto refusal = server->refuseUpgrade (request, device))
    {
        refusal->keep_alive (false);
        return send (std::move (*refusal));
    }

    // The connection becomes a WebSocket; this object lets go of it.
    finished = true;
    stream.expires_never();
    auto socket = std::make_shared<PageSocket> (server, std::move (stream), *device, address);
    server->sockets.push_back (socket);
    server->requests.remove (shared_from_this());
    socket->start (std::move (request));
}

void RequestConnection::send (Response response)
{
    auto held = std::make_shared<Response> (std::move (response));
    stream.expires_after (std::chrono::milliseconds (server->timing.requestMs));
    http::async_write (stream, *held, [self = shared_from_this(), held] (beast::error_code error, size_t)
        {
            if (error || ! held->keep_alive() || self->server->stopped)
                return self->finish();

            self->readNext(); });
}

void RequestConnection::finish()
{
    if (finished)
        return;

    finished = true;
    close();
    server->requests.remove (shared_from_this());
}

//==============================================================================
void PageSocket::start (Request request)
{
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = std::chrono::milliseconds (server->timing.handshakeMs);
    timeout.idle_timeout = std::chrono::milliseconds (2 * server->timing.pingMs);
    timeout.keep_alive_pings = true;
    ws.set_option (timeout);
    ws.read_message_max (RemoteMessage::maxIncomingBytes);

    ws.async_accept (request, [self = shared_from_this()] (beast::error_code error)
        {
            if (error || self->server->stopped || self->closing)
                return self->finish();

            self->open = true;
            self->counted = true;
            self->server->access->connectionOpened (self->deviceId, self->address);
            self->server->tellDevices();
            self->server->tellWatch();
            self->stale = true;
            self->writeNewest();
            self->readNext(); });
}

void PageSocket::readNext()
{
    ws.async_read (buffer, [self = shared_from_this()] (beast::error_code error, size_t)
        { self->onRead (error); });
}

void PageSocket::onRead (beast::error_code error)
{
    if (error || server->stopped)
        return finish();

    const auto text = beast::buffers_to_string (buffer.data());
    buffer.consume (buffer.size());

    // A page that floods may not crowd the link or the other devices out.
    const auto now = std::chrono::steady_clock::now();
    allowance = juce::jmin ((double) WebServer::messageBurst, allowance + std::chrono::duration<double> (now - allowanceAt).count() * WebServer::messagesPerSecond);
    allowanceAt = now;

    if (allowance < 1.0)
        return close (websocket::close_code::policy_error);

    allowance -= 1.0;

    const auto command = ws.got_text() ? RemoteMessage::read (text) : std::nullopt;

    if (! command.has_value())
        return close (websocket::close_code::policy_error);

    if (command->kind == RemoteMessage::Kind::watch)
    {
        watch = command->recalls;
        server->tellWatch();
    }
    else if (! viewOnly && ! closing && server->events.command != nullptr)
    {
        server->events.command (deviceId, *command);
    }

    readNext();
}

void PageSocket::deliver()
{
    stale = true;

    if (open && ! writing && ! closing)
        writeNewest();
}

void PageSocket::writeNewest()
{
    sending = viewOnly ? server->viewOnlyState : server->fullState;
    stale = false;

    if (sending == nullptr)
        return;

    writing = true;
    ws.text (true);
    ws.async_write (asio::buffer (*sending), [self = shared_from_this()] (beast::error_code error, size_t)
        {
            self->writing = false;

            if (error)
                return self->finish();

            if (self->stale && ! self->closing)
                self->writeNewest(); });
}

void PageSocket::close (websocket::close_code code)
{
    if (closing || finished)
        return;

    closing = true;

    if (! open)
        return drop();

    ws.async_close (code, [self = shared_from_this()] (beast::error_code)
        { self->finish(); });
}

void PageSocket::finish()
{
    if (finished)
        return;

    finished = true;
    drop();

    if (server->stopped)
        return;

    auto self = shared_from_this();
    server->sockets.remove (self);

    if (counted)
    {
        server->access->connectionClosed (deviceId);
        server->tellDevices();
    }

    server->tellWatch();
}

//==============================================================================
void WebServer::Impl::accept()
{
    acceptor.async_accept ([self = shared_from_this()] (beast::error_code error, tcp::socket socket)
        {
            if (self->stopped)
                return;

            if (! error)
            {
                self->admit (std::move (socket));
                return self->accept();
            }

            self->retryTimer.expires_after (std::chrono::milliseconds (acceptRetryMs));
            self->retryTimer.async_wait ([self] (beast::error_code)
                {
                    if (! self->stopped)
                        self->accept();
                }); });
}

void WebServer::Impl::admit (tcp::socket socket)
{
    beast::error_code error;
    socket.set_option (tcp::no_delay (true), error);
    const auto remote = socket.remote_endpoint (error);

    if (error)
        return;

    // A flood of connections pushes out the oldest unfinished request, never an open page.
    if ((int) requests.size() >= WebServer::maxRequestConnections)
    {
        auto oldest = requests.front();
        requests.pop_front();
        oldest->close();
    }

    auto connection = std::make_shared<RequestConnection> (shared_from_this(), std::move (socket), juce::String (remote.address().to_string()));
    requests.push_back (connection);
    connection->start();
}

void WebServer::Impl::stopAll()
{
    stopped = true;
    beast::error_code ignored;
    acceptor.close (ignored);
    retryTimer.cancel();

    for (auto& connection : requests)
        connection->close();

    for (auto& socket : sockets)
    {
        if (socket->counted)
            access->connectionClosed (socket->deviceId);

        socket->counted = false;
        socket->drop();
    }

    requests.clear();
    sockets.clear();
}

bool WebServer::Impl::isOwnHost (const juce::String& host)
{
    const auto now = juce::Time::getMillisecondCounter();

    if (HostCheck::isOwnHost (host, ownAddresses, port))
        return true;

    if (addressesReadAt != 0 && now - addressesReadAt < addressesFreshMs)
        return false;

    // The machine may have a new address since they were read.
    ownAddresses.clearQuick();
    IpAddress::findAllIpAddresses (ownAddresses);
    addressesReadAt = juce::jmax (1u, now);
    return HostCheck::isOwnHost (host, ownAddresses, port);
}

std::optional<Response> WebServer::Impl::refuseUpgrade (const Request& request, const AccessControl::Device*& device)
{
    const auto host = asString (request[http::field::host]);

    if (! isOwnHost (host))
        return makeResponse (request, http::status::misdirected_request, "text/plain; charset=utf-8", "This is not an address of Corvel's.\n");

    if (request.method() != http::verb::get || asView (request.target()) != "/ws")
        return makeResponse (request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");

    device = access->findByCookie (asString (request[http::field::cookie]));

    if (device == nullptr || ! HostCheck::isOwnOrigin (asString (request[http::field::origin]), host))
        return makeResponse (request, http::status::forbidden, "text/plain; charset=utf-8", "Not paired.\n");

    if (! access->mayConnect (device->id) || device->connections >= WebServer::maxSocketsPerDevice)
        return htmlResponse (request, http::status::service_unavailable, pairPage (deviceLimitMessage));

    return std::nullopt;
}

Response WebServer::Impl::respond (const Request& request, const juce::String& address)
{
    const auto host = asString (request[http::field::host]);

    if (! isOwnHost (host))
        return makeResponse (request, http::status::misdirected_request, "text/plain; charset=utf-8", "This is not an address of Corvel's.\n");

    const auto target = asString (request.target());
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);
    const auto userAgent = asString (request[http::field::user_agent]);
    const bool get = request.method() == http::verb::get;

    if (get && path == "/panel.css")
        return makeResponse (request, http::status::ok, "text/css; charset=utf-8", binaryText (WebFiles::panel_css, WebFiles::panel_cssSize));

    if (get && path == "/panel.js")
        return makeResponse (request, http::status::ok, "text/javascript; charset=utf-8", binaryText (WebFiles::panel_js, WebFiles::panel_jsSize));

    if (get && path == "/")
    {
        const auto* device = access->findByCookie (asString (request[http::field::cookie]));

        if (device == nullptr)
            return htmlResponse (request, http::status::ok, pairPage ({}));

        if (! access->mayConnect (device->id))
            return htmlResponse (request, http::status::service_unavailable, pairPage (deviceLimitMessage));

        return htmlResponse (request, http::status::ok, binaryText (WebFiles::panel_html, WebFiles::panel_htmlSize));
    }

    if (get && path == "/session")
    {
        const bool paired = access->findByCookie (asString (request[http::field::cookie])) != nullptr;
        return makeResponse (request, paired ? http::status::no_content : http::status::unauthorized, nullptr, {});
    }

    AccessControl::PairResult result;

    if (get && path.startsWith ("/pair/"))
    {
        result = access->pairWithToken (path.substring (6), address, userAgent);
    }
    else if (request.method() == http::verb::post && path == "/pair")
    {
        // A page elsewhere may not send codes in a visitor's name (and use up the limit).
        const auto origin = asString (request[http::field::origin]);
        const auto type = asString (request[http::field::content_type]);

        if ((origin.isNotEmpty() && ! HostCheck::isOwnOrigin (origin, host)) || ! type.startsWithIgnoreCase ("application/x-www-form-urlencoded"))
            return makeResponse (request, http::status::forbidden, "text/plain; charset=utf-8", "Refused.\n");

        const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();
        result = access->pairWithCode (formField (request.body(), "code"), address, userAgent, now);
    }
    else
    {
        return makeResponse (request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
    }

    switch (result.outcome)
    {
        case AccessControl::Outcome::paired:
            tellDevices();
            return redirectHome (request, result.sessionSecret);

        case AccessControl::Outcome::wrongCode:
            return htmlResponse (request, http::status::forbidden, pairPage ("Wrong code. Enter the six digits that Corvel shows."));

        case AccessControl::Outcome::limited:
        {
            auto response = htmlResponse (request, http::status::too_many_requests, pairPage ("Too many wrong codes. Try again in " + juce::String (result.retryAfterSeconds) + (result.retryAfterSeconds == 1 ? " second." : " seconds.")));
            response.set (http::field::retry_after, std::to_string (result.retryAfterSeconds));
            return response;
        }

        case AccessControl::Outcome::full:
            return htmlResponse (request, http::status::service_unavailable, pairPage (deviceLimitMessage));

        case AccessControl::Outcome::expired:
            break;
    }

    return htmlResponse (request, http::status::forbidden, pairPage (expiredMessage));
}

void WebServer::Impl::deliverState()
{
    for (auto& socket : sockets)
        socket->deliver();
}

void WebServer::Impl::tellDevices()
{
    if (! stopped && events.devicesChanged != nullptr)
        events.devicesChanged (access->getDevices());
}

void WebServer::Impl::tellWatch()
{
    std::bitset<ConsoleMirror::numRecalls> all;

    for (const auto& socket : sockets)
        if (socket->counted)
            all |= socket->watch;

    if (stopped || toldWatch == all)
        return;

    toldWatch = all;

    if (events.watchChanged != nullptr)
        events.watchChanged (all);
}

void WebServer::Impl::forSocketsOf (const juce::String& deviceId, const std::function<void (PageSocket&)>& action)
{
    // The action may end a socket, which leaves the list.
    const auto all = sockets;

    for (const auto& socket : all)
        if (socket->deviceId == deviceId)
            action (*socket);
}

//==============================================================================
WebServer::WebServer (IoThread& io, std::shared_ptr<AccessControl> access, Events events, Timing timing)
    : impl (std::make_shared<Impl> (getIoContext (io), std::move (access), std::move (events), timing))
{
}

WebServer::~WebServer()
{
    stop();
}

juce::Result WebServer::start (IpAddress address, int wantedPort)
{
    const auto inUse = juce::Result::fail ("port " + juce::String (wantedPort) + " is in use");
    const tcp::endpoint endpoint (asio::ip::address_v4 (address.toUint32()), (unsigned short) wantedPort);
    beast::error_code error;

    // The acceptor is not in use on the I/O thread yet: binding here tells
    // the caller at once whether the port is free.
    auto& acceptor = impl->acceptor;
    acceptor.open (endpoint.protocol(), error);

#if ! defined(_WIN32)
    // Lets a restarted Corvel listen again at once; on Windows the same
    // option would let another program take the port over.
    if (! error)
        acceptor.set_option (tcp::acceptor::reuse_address (true), error);
#endif

    if (! error)
        acceptor.bind (endpoint, error);

    if (error)
    {
        beast::error_code ignored;
        acceptor.close (ignored);
        return error == asio::error::address_in_use || error == asio::error::access_denied ? inUse
                                                                                           : juce::Result::fail ("cannot listen on port " + juce::String (wantedPort) + ": " + juce::String (error.message()));
    }

    acceptor.listen (asio::socket_base::max_listen_connections, error);

    if (error)
    {
        beast::error_code ignored;
        acceptor.close (ignored);
        return inUse;
    }

    port = (int) acceptor.local_endpoint (error).port();
    impl->port = port;

    asio::post (impl->context, [i = impl]
        {
            IpAddress::findAllIpAddresses (i->ownAddresses);
            i->addressesReadAt = juce::jmax (1u, juce::Time::getMillisecondCounter());
            i->accept(); });

    return juce::Result::ok();
}

void WebServer::stop()
{
    asio::post (impl->context, [i = impl]
        { i->stopAll(); });
}

void WebServer::setState (std::string full, std::string viewOnly)
{
    auto fullText = std::make_shared<const std::string> (std::move (full));
    auto viewOnlyText = std::make_shared<const std::string> (std::move (viewOnly));

    asio::post (impl->context, [i = impl, fullText, viewOnlyText]
        {
            i->fullState = fullText;
            i->viewOnlyState = viewOnlyText;
            i->deliverState(); });
}

void WebServer::disconnectDevice (const juce::String& deviceId)
{
    asio::post (impl->context, [i = impl, deviceId]
        { i->forSocketsOf (deviceId, [] (PageSocket& socket)
              { socket.close (websocket::close_code::going_away); }); });
}

void WebServer::forgetDevice (const juce::String& deviceId)
{
    asio::post (impl->context, [i = impl, deviceId]
        {
            i->forSocketsOf (deviceId, [] (PageSocket& socket)
                { socket.close (websocket::close_code::policy_error); });

            if (i->access->forget (deviceId))
                i->tellDevices(); });
}
