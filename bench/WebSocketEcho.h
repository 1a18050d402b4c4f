#pragma once

#include <memory>

/**
    The floor of a WebSocket round trip: a bare echo server on loopback, on
    a thread of its own, that sends every message straight back. Nothing of
    Corvel's: the same Beast, the same loopback, no pairing, no mirror.
*/
class WebSocketEcho final
{
public:
    WebSocketEcho();
    ~WebSocketEcho();

    /** The port it listens on (127.0.0.1); 0 if it could not listen. */
    int getPort() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
