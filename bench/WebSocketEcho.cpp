#include "WebSocketEcho.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <thread>

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
} // namespace

struct WebSocketEcho::Impl
{
    asio::io_context context { 1 };
    tcp::acceptor acceptor { context };
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping { false };

    // One client at a time, each served until it goes.
    void serve()
    {
        for (;;)
        {
            beast::error_code error;
            tcp::socket socket (context);
            acceptor.accept (socket, error);

            if (error || stopping)
                return;

            socket.set_option (tcp::no_delay (true), error);
            websocket::stream<tcp::socket> ws (std::move (socket));
            ws.accept (error);

            while (! error)
            {
                beast::flat_buffer message;
                ws.read (message, error);

                if (! error)
                {
                    ws.text (ws.got_text());
                    ws.write (message.data(), error);
                }
            }
        }
    }
};

WebSocketEcho::WebSocketEcho()
    : impl (std::make_unique<Impl>())
{
    beast::error_code error;
    const tcp::endpoint endpoint (asio::ip::address_v4::loopback(), 0);
    impl->acceptor.open (endpoint.protocol(), error);

    if (! error)
        impl->acceptor.bind (endpoint, error);

    if (! error)
        impl->acceptor.listen (asio::socket_base::max_listen_connections, error);

    if (error)
        return;

    impl->port = impl->acceptor.local_endpoint (error).port();
    impl->thread = std::thread ([this]
        { impl->serve(); });
}

WebSocketEcho::~WebSocketEcho()
{
    beast::error_code ignored;
    impl->stopping = true;

    // An accept that waits returns for this connection and sees the stop.
    if (impl->port != 0)
    {
        tcp::socket poke (impl->context);
        poke.connect (tcp::endpoint (asio::ip::address_v4::loopback(), (unsigned short) impl->port), ignored);
    }

    if (impl->thread.joinable())
        impl->thread.join();

    impl->acceptor.close (ignored);
}

int WebSocketEcho::getPort() const noexcept
{
    return impl->port;
}
