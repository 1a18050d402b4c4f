#pragma once

#include "IpAddress.h"
#include "Socket.h"

#include <atomic>
#include <memory>

/**
    An IPv4 UDP socket that can be bound to one local address and sends its
    datagrams to a destination recorded by connect(). No system connect is made,
    so the socket keeps receiving from any sender on its bound port.

    Made, used and destroyed by one thread.
*/
class DatagramSocket final
{
public:
    /**
        Opens the socket, applies the option set with the two flags and binds it
        to localAddress:localPort (0 lets the system choose the port; a negative
        port leaves it unbound). Reports nothing: a failure shows up in the
        operations that follow.
    */
    DatagramSocket (int localPort, bool broadcast, bool addressReuse, const IpAddress& localAddress);

    /** Closes the socket. */
    ~DatagramSocket();

    /** Records address:port as the destination for write(). The time-out is not used. */
    bool connect (const IpAddress& address, int port, int timeoutMs);

    /**
        Resolves host:port and records it as the destination for write(). On
        failure the socket is closed and unusable for good.
    */
    bool connect (const juce::String& host, int port, int timeoutMs);

    /** Sends one datagram to the recorded destination; the bytes sent, or -1. */
    int write (const void* data, int numBytes);

    /** 1 when readable (or writable), 0 on time-out, -1 on failure or when unusable. */
    int waitUntilReady (bool forReading, int timeoutMs) const;

    /** With waitForAll false, reads one datagram cut to maxBytes; -1 when none or unusable. */
    int read (void* buffer, int maxBytes, bool waitForAll);

    /** Reads one datagram cut to maxBytes and says who sent it (IPv4, host order); -1 when none or unusable. Waits: call once readable. */
    int readFrom (void* buffer, int maxBytes, IpAddress& sender);

    /** The system handle, for a wait on several sockets at once. */
    Socket::Handle getHandle() const noexcept { return handle; }

    /** The locally bound port, or -1 if the socket has none. */
    int getBoundPort() const;

private:
    void fail();

    Socket::Handle handle = Socket::invalidHandle;
    std::atomic<bool> usable { true };
    const bool broadcastFlag;
    const bool addressReuseFlag;
    const IpAddress localAddress;
    juce::String destinationHost;
    int destinationPort = -1;
    std::unique_ptr<SystemSocket::Address> destination;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatagramSocket)
};
