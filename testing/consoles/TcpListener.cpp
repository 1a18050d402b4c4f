/*
 * Binds a listening socket to a port the system picks and wraps each accepted connection in a
 * ScriptedPeer. If the socket cannot be opened or bound, port stays 0 and isOpen() is false.
 */
#include "TcpListener.h"

#include <algorithm>

TcpListener::TcpListener (const char* address, bool listenNow, int listenBacklog)
    : backlog (listenBacklog)
{
    if (! socket.isOpen())
        return;

    socket.setOption (TestSocket::Option::reuseAddress, 1);

    if (! socket.bind (TestSocket::addressOf (address), 0))
        return;

    // An unknown port comes back as -1 and is stored as 0.
    port = std::max (0, socket.getLocalPort());

    if (listenNow)
        startListening();
}

bool TcpListener::startListening()
{
    return isOpen() && socket.listen (backlog);
}

std::unique_ptr<ScriptedPeer> TcpListener::accept (int timeoutMs)
{
    if (! isOpen() || ! socket.waitReadable (timeoutMs))
        return {};

    auto peer = socket.accept();

    if (peer == nullptr)
        return {};

    return std::make_unique<ScriptedPeer> (std::move (peer));
}
