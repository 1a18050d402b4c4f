#include "WebClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c)
        { return (char) std::tolower (c); });
    return text;
}
} // namespace

struct WebClient::Impl
{
    asio::io_context context;
    beast::tcp_stream stream { context };
    beast::flat_buffer buffer;
    std::optional<websocket::stream<beast::tcp_stream&>> ws;
    int port = 0;

    // A WebSocket read stays pending past a receive() that timed out, so that
    // the stream stays whole and pings are still answered while other calls run.
    beast::flat_buffer message;
    bool reading = false, readDone = false, closed = false;
    beast::error_code readError;

    // Runs the context until done() or the deadline; false at the deadline.
    template <typename Done>
    bool runUntil (int timeoutMs, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        context.restart();

        while (! done())
        {
            const auto now = std::chrono::steady_clock::now();

            if (now >= deadline)
                return false;

            if (context.run_one_for (deadline - now) == 0)
                context.restart();
        }

        return true;
    }

    // Runs one asynchronous operation to its end or to the deadline; a late
    // one is cancelled and reported as timed out.
    template <typename Start>
    beast::error_code run (int timeoutMs, Start&& start)
    {
        auto done = std::make_shared<bool> (false);
        auto result = std::make_shared<beast::error_code>();

        start ([done, result] (beast::error_code error, auto&&...)
            {
                *done = true;
                *result = error; });

        if (! runUntil (timeoutMs, [&]
                { return *done; }))
        {
            beast::error_code ignored;
            stream.socket().cancel (ignored);
            runUntil (timeoutMs, [&]
                { return *done; });
            return beast::error::timeout;
        }

        return *result;
    }
};

std::string WebClient::Reply::header (const std::string& lowerCaseName) const
{
    const auto found = headers.find (lowerCaseName);
    return found != headers.end() ? found->second : std::string();
}

WebClient::WebClient (int port, std::string hostName)
    : impl (std::make_unique<Impl>()), host (hostName.empty() ? "127.0.0.1:" + std::to_string (port) : std::move (hostName))
{
    impl->port = port;
}

WebClient::~WebClient()
{
    close();
}

bool WebClient::connect (int timeoutMs)
{
    const tcp::endpoint endpoint (asio::ip::address_v4::loopback(), (unsigned short) impl->port);
    const auto error = impl->run (timeoutMs, [&] (auto handler)
        { impl->stream.async_connect (endpoint, handler); });

    if (! error)
    {
        beast::error_code ignored;
        impl->stream.socket().set_option (tcp::no_delay (true), ignored);
    }

    return ! error;
}

std::optional<WebClient::Reply> WebClient::request (const std::string& method, const std::string& target, const Headers& headers, const std::string& body, int timeoutMs)
{
    http::request<http::string_body> request { http::string_to_verb (method), target, 11 };
    request.set (http::field::host, host);

    for (const auto& [name, value] : headers)
        request.set (name, value);

    request.body() = body;
    request.prepare_payload();

    if (impl->run (timeoutMs, [&] (auto handler)
            { http::async_write (impl->stream, request, handler); }))
        return std::nullopt;

    http::response_parser<http::string_body> parser;
    parser.body_limit (1024 * 1024);

    if (impl->run (timeoutMs, [&] (auto handler)
            { http::async_read (impl->stream, impl->buffer, parser, handler); }))
        return std::nullopt;

    const auto& response = parser.get();
    Reply reply;
    reply.status = (int) response.result_int();
    reply.body = response.body();

    for (const auto& field : response)
        reply.headers[lowerCase (std::string (field.name_string()))] = std::string (field.value());

    return reply;
}

std::optional<WebClient::Reply> WebClient::get (const std::string& target, const std::string& cookie)
{
    Headers headers;

    if (! cookie.empty())
        headers.push_back ({ "Cookie", cookie });

    return request ("GET", target, headers);
}

std::optional<WebClient::Reply> WebClient::postCode (const std::string& code, const std::string& cookie)
{
    Headers headers { { "Content-Type", "application/x-www-form-urlencoded" }, { "Origin", ownOrigin() } };

    if (! cookie.empty())
        headers.push_back ({ "Cookie", cookie });

    return request ("POST", "/pair", headers, "code=" + code);
}

bool WebClient::openSocket (const std::string& cookie, std::optional<std::string> origin, int* refusedStatus, int timeoutMs)
{
    const auto originText = origin.value_or (ownOrigin());
    impl->ws.emplace (impl->stream);
    impl->ws->set_option (websocket::stream_base::decorator ([cookie, originText] (websocket::request_type& request)
        {
            if (! cookie.empty())
                request.set (http::field::cookie, cookie);

            if (! originText.empty())
                request.set (http::field::origin, originText); }));

    websocket::response_type response;
    const auto error = impl->run (timeoutMs, [&] (auto handler)
        { impl->ws->async_handshake (response, host, "/ws", handler); });

    if (error)
    {
        if (refusedStatus != nullptr)
            *refusedStatus = (int) response.result_int();

        impl->ws.reset();
        return false;
    }

    return true;
}

bool WebClient::send (const std::string& text, int timeoutMs)
{
    if (! impl->ws.has_value())
        return false;

    impl->ws->text (true);
    return ! impl->run (timeoutMs, [&] (auto handler)
        { impl->ws->async_write (asio::buffer (text), handler); });
}

bool WebClient::sendBinary (const std::string& bytes, int timeoutMs)
{
    if (! impl->ws.has_value())
        return false;

    impl->ws->binary (true);
    return ! impl->run (timeoutMs, [&] (auto handler)
        { impl->ws->async_write (asio::buffer (bytes), handler); });
}

std::optional<std::string> WebClient::receive (int timeoutMs)
{
    if (! impl->ws.has_value())
        return std::nullopt;

    if (! impl->reading)
    {
        impl->reading = true;
        impl->readDone = false;
        impl->message.clear();
        impl->ws->async_read (impl->message, [i = impl.get()] (beast::error_code error, size_t)
            {
                i->readDone = true;
                i->readError = error; });
    }

    if (! impl->runUntil (timeoutMs, [&]
            { return impl->readDone; }))
        return std::nullopt;

    impl->reading = false;

    if (impl->readError)
    {
        impl->closed = true;
        return std::nullopt;
    }

    return beast::buffers_to_string (impl->message.data());
}

std::optional<std::string> WebClient::receiveContaining (const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return std::nullopt;

        auto message = receive (left);

        if (! message.has_value() || message->find (text) != std::string::npos)
            return message;
    }
}

bool WebClient::waitForServerClose (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    char scratch[4096];

    if (impl->closed)
        return true;

    // With a WebSocket read pending, the stream is read through it.
    while (impl->reading)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return false;

        receive (left);

        if (impl->closed)
            return true;
    }

    for (;;)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return false;

        const auto error = impl->run (left, [&] (auto handler)
            { impl->stream.socket().async_read_some (asio::buffer (scratch), handler); });

        if (error == beast::error::timeout)
            return false;

        if (error)
        {
            impl->closed = true;
            return true;
        }
    }
}

bool WebClient::sendRaw (const std::string& bytes, int timeoutMs)
{
    return ! impl->run (timeoutMs, [&] (auto handler)
        { asio::async_write (impl->stream.socket(), asio::buffer (bytes), handler); });
}

std::string WebClient::readRaw (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::string received;
    char scratch[4096];

    for (;;)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return received;

        size_t got = 0;
        const auto error = impl->run (left, [&] (auto handler)
            { impl->stream.socket().async_read_some (asio::buffer (scratch), [&got, handler] (beast::error_code e, size_t n) mutable
                  {
                      got = n;
                      handler (e); }); });

        received.append (scratch, got);

        if (error)
        {
            impl->closed = impl->closed || error != beast::error::timeout;
            return received;
        }
    }
}

void WebClient::close()
{
    impl->ws.reset();
    beast::error_code ignored;
    impl->stream.socket().shutdown (tcp::socket::shutdown_both, ignored);
    impl->stream.socket().close (ignored);
}

std::string WebClient::sessionCookie (const Reply& reply)
{
    const auto cookie = reply.header ("set-cookie");
    return cookie.substr (0, cookie.find (';'));
}
