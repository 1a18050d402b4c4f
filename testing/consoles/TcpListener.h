#pragma once

#include "ScriptedPeer.h"

#include <memory>

/** A TCP listening socket on a loopback address, standing in for the console's command port. */
class TcpListener final
{
public:
    /**
        Binds to address on a free port. With listenNow false the port is only
        bound, so connections to it are refused until startListening().
        A backlog of 0 lets the test fill the queue so further attempts hang.
    */
    explicit TcpListener (const char* address = "127.0.0.1", bool listenNow = true, int backlog = 8);

    bool isOpen() const { return socket.isOpen() && port > 0; }
    int getPort() const { return port; }

    bool startListening();

    /** The next incoming connection, or null when none came in time. */
    std::unique_ptr<ScriptedPeer> accept (int timeoutMs);

private:
    TestSocket socket { TestSocket::Type::stream };
    int port = 0;
    int backlog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpListener)
};
