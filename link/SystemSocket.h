#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/**
    The system's socket calls, the one place in the link that knows which
    system it runs on: SystemSocketPosix.cpp (Linux, and any POSIX system) or
    SystemSocketWindows.cpp (Winsock). Everything above it is written once.

    Handles are pointer-sized so that a Winsock SOCKET fits; invalidHandle is
    the same value on both sides. Calls interrupted by a signal are retried
    here. Never instantiated; everything here is static.
*/
class SystemSocket final
{
public:
    SystemSocket() = delete;

    /** A socket handle of the system. */
    using Handle = juce::pointer_sized_int;

    static constexpr Handle invalidHandle = -1;

    /** Returned by receive() and send() when a call that must not wait would have to. */
    static constexpr int wouldBlock = -2;

    enum class Type
    {
        datagram,
        stream
    };

    /** A socket address of any family, as the system lays it out. */
    struct Address
    {
        std::array<unsigned char, 128> bytes {};
        int length = 0;
    };

    /** The IPv4 address (host byte order) and port as a socket address. */
    static Address ipv4 (juce::uint32 hostOrderAddress, int port);

    /**
        Every address that host and the numeric port resolve to for the socket
        type, in the system's order (IPv4 and IPv6 alike). With numericOnly, a
        host that is not a numeric address gives none instead of a look-up; an
        empty host gives none.
    */
    static std::vector<Address> resolve (const juce::String& host, int port, Type type, bool numericOnly);

    /** The address as numeric text ("192.0.2.7", "fe80::1%eth0"), or empty. */
    static juce::String toNumericText (const Address& address);

    /** Parses dotted IPv4 text by the rules of inet_addr; host byte order, 0xffffffff when it does not parse. */
    static juce::uint32 parseIpv4 (const juce::String& text);

    /** A new socket of the type for the address's family (IPv4 with openIpv4); invalidHandle on failure. */
    static Handle openFor (const Address& address, Type type);
    static Handle openIpv4 (Type type);

    /** Closes a handle that is open. */
    static void close (Handle handle);

    /** The options the link sets; one the system does not have (no-SIGPIPE) counts as set. */
    enum class Option
    {
        receiveBufferSize,
        sendBufferSize,
        noSigPipe,
        reuseAddress,
        broadcast,
        noDelay
    };

    static bool setOption (Handle handle, Option option, int value);
    static bool setBlocking (Handle handle, bool shouldBlock);
    static bool bind (Handle handle, const Address& address);

    /** The port an IPv4 socket is bound to, or -1. */
    static int getBoundIpv4Port (Handle handle);

    enum class ConnectStart
    {
        connected,
        inProgress,
        failed
    };

    /** Starts a connection on a non-blocking socket. */
    static ConnectStart startConnect (Handle handle, const Address& address);

    /**
        Waits until the handle is readable (or writable), no limit when the
        time-out is negative. Reads and clears the socket's pending error.
        1 when ready, 0 on time-out, -1 on failure or a pending error.
    */
    static int waitUntilReady (Handle handle, bool forReading, int timeoutMs);

    /**
        One receive: the bytes read, 0 at end of stream, -1 on an error, or
        wouldBlock when dontWait is set and nothing has arrived. With peek the
        bytes stay queued. dontWait is for sockets in blocking mode.
    */
    static int receive (Handle handle, void* buffer, int maxBytes, bool dontWait, bool peek);

    /** One send that never raises SIGPIPE: the bytes taken, -1, or wouldBlock (dontWait only). */
    static int send (Handle handle, const void* data, int numBytes, bool dontWait);

    /** One datagram to the address: the bytes sent, or -1. */
    static int sendTo (Handle handle, const void* data, int numBytes, const Address& address);

    /**
        One datagram, cut to maxBytes, with the IPv4 address it came from (host
        order; 0 for another family): the bytes read, or -1. Waits on a
        blocking socket, so call it once the socket is readable.
    */
    static int receiveFrom (Handle handle, void* buffer, int maxBytes, juce::uint32& senderAddress);

    /**
        Waits up to timeoutMs (no limit when negative) until one of the
        connecting handles (connections started with startConnect()) has got
        somewhere, made or failed, or `readable` (which may be invalidHandle)
        is readable. Sets finished[i] for each connecting handle that has, and
        readableReady; false if the wait itself failed. On Windows at most 63
        connecting handles.
    */
    static bool waitForConnects (const std::vector<Handle>& connecting, Handle readable, int timeoutMs, std::vector<bool>& finished, bool& readableReady);

    /** What waitForActivity() saw; more than one may hold. */
    struct Activity
    {
        bool readable = false; // bytes, end of stream or an error: a read will not wait
        bool writable = false;
        bool woken = false;
        bool failed = false;
    };

    /**
        Waits up to timeoutMs (no limit when negative) until the socket is
        readable (if asked), writable (if asked) or the wake handle is readable.
        A hang-up or an error on the socket counts as readable. Either handle
        may be invalidHandle, which leaves it unwatched.
    */
    static Activity waitForActivity (Handle socket, bool forReading, bool forWriting, Handle wake, int timeoutMs);

    /** The IPv4 addresses of the machine's interfaces in the system's order, repeats and all; empty if they cannot be read. */
    static std::vector<juce::uint32> listIpv4Addresses();

    /**
        A wake-up that waitForActivity() can watch: notifyWake() makes `watched`
        readable (from any thread, never blocking), clearWake() takes every
        notification back. False if it could not be made; both handles are then
        invalidHandle.
    */
    static bool openWake (Handle& watched, Handle& notified);
    static void notifyWake (Handle notified);
    static void clearWake (Handle watched);
    static void closeWake (Handle watched, Handle notified);
};
