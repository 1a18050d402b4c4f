#pragma once

#include "Socket.h"

#include <atomic>
#include <functional>
#include <memory>

/**
    A TCP client socket: a connection attempt with a time-out, then blocking
    reads and writes. Every operation on a socket that is not connected returns
    -1 at once without touching the system.
*/
class StreamingSocket final
{
public:
    /** An unconnected socket without a handle. */
    StreamingSocket() = default;

    /**
        Takes over a stream socket that is already connected, for example one
        end of a socketpair() whose other end is an in-process peer, and closes
        it when done. An invalid handle gives an unconnected socket.
    */
    static std::unique_ptr<StreamingSocket> adopt (Socket::Handle connectedHandle);

    /** Closes the connection. */
    ~StreamingSocket();

    /**
        Connects to host:port, giving up after timeoutMs. Closes any earlier
        connection first. True only when the connection stands and the option
        set was applied; on failure the socket is left closed and unconnected.
    */
    bool connect (const juce::String& host, int port, int timeoutMs);

    /**
        As connect(), but while the connection is being made, asks shouldGiveUp()
        at least every stopCheckIntervalMs and abandons the attempt (returning
        false) as soon as it answers true.
    */
    bool connect (const juce::String& host, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp);

    /**
        As connect() with shouldGiveUp, but to a numeric address ("192.0.2.7",
        "::1") only: a name fails at once instead of being looked up, so the
        call never waits for a name service.
    */
    bool connectToAddress (const juce::String& numericAddress, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp);

    /**
        Starts a connection to a numeric address without waiting, for a caller
        that runs several side by side (ConnectionRace): false when it failed
        at once. finishConnect() then says how it went, and getHandle() is what
        to wait on (SystemSocket::waitForConnects) meanwhile.
    */
    bool beginConnect (const juce::String& numericAddress, int port);

    /** For a connection begun with beginConnect(): 1 once it stands (as connect() leaves it), 0 while it is still being made, -1 when it failed (the socket is then closed). Never waits. */
    int finishConnect();

    /** The system handle, for a wait on a connection being made; invalidHandle when closed. */
    Socket::Handle getHandle() const noexcept { return handle; }

    /** Longest wait between two questions to a connect()'s shouldGiveUp. */
    static constexpr int stopCheckIntervalMs = 50;

    /** True while a connection stands. */
    bool isConnected() const noexcept { return connected.load(); }

    /** Reads until maxBytes arrived (or once, when waitForAll is false); -1 at end of stream. */
    int read (void* buffer, int maxBytes, bool waitForAll);

    /** One system write; the bytes written (maybe fewer than asked) or -1. Never raises SIGPIPE. */
    int write (const void* data, int numBytes);

    /** 1 when readable (or writable), 0 on time-out, -1 on failure or when not connected. */
    int waitUntilReady (bool forReading, int timeoutMs) const;

    /** What waitForActivity() saw; more than one may hold. failed: not connected, or the wait itself failed. */
    using Activity = SystemSocket::Activity;

    /**
        Waits up to timeoutMs (no limit when negative) until the socket is
        readable (if asked), writable (if asked) or wakeHandle is readable. A
        reset or hang-up by the peer counts as readable, so the next read sees it.
    */
    Activity waitForActivity (bool forReading, bool forWriting, Socket::Handle wakeHandle, int timeoutMs) const;

    /** One read that never waits: the bytes read, 0 when none have arrived, -1 at end of stream or on an error. */
    int readAvailable (void* buffer, int maxBytes);

    /** Looks without taking: 1 when bytes wait, 0 when none have arrived, -1 at end of stream or on an error. */
    int peek();

    /** One write that never waits: the bytes taken (0 while the send buffer is full) or -1. */
    int writeAvailable (const void* data, int numBytes);

    /** Closes the connection; every later operation fails at once. */
    void close();

private:
    bool open (const juce::String& host, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp, bool numericOnly);
    bool waitForConnection (int timeoutMs, const std::function<bool()>& shouldGiveUp) const;

    Socket::Handle handle = Socket::invalidHandle;
    std::atomic<bool> connected { false };
    juce::String hostName;
    int portNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSocket)
};
