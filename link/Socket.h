#pragma once

#include "SystemSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    What the datagram and stream sockets share: the "any port" number, the
    byte-order conversions, and the option set, readiness wait and read loop
    that both apply to their system handle.

    Never instantiated; everything here is static.
*/
class Socket final
{
public:
    Socket() = delete;

    /** A system socket handle. */
    using Handle = SystemSocket::Handle;

    /** Port 0: binding to it lets the system choose a free port. */
    static constexpr int anyPort = 0;

    static juce::uint16 HostToNetworkUint16 (juce::uint16 value) noexcept;
    static juce::uint32 HostToNetworkUint32 (juce::uint32 value) noexcept;
    static juce::uint16 NetworkToHostUint16 (juce::uint16 value) noexcept;
    static juce::uint32 NetworkToHostUint32 (juce::uint32 value) noexcept;

    /** The kind of socket an option set is for. */
    enum class Kind
    {
        datagram,
        stream
    };

    /**
        Applies the socket options in their fixed order and stops at the first
        one the system refuses: buffer sizes, (no-SIGPIPE where the platform has
        the option), address reuse on or off, then broadcast (datagram, only when
        asked) or no send coalescing (stream). True only if every step worked.
    */
    static bool applyOptions (Handle handle, Kind kind, bool broadcast, bool addressReuse);

    /**
        Waits until the handle is readable (or writable), retrying when a signal
        interrupts. A negative time-out waits without limit. Reads and clears the
        socket's pending error. Returns 1 when ready, 0 on time-out, -1 on failure
        or a pending error.
    */
    static int waitUntilReady (Handle handle, bool forReading, int timeoutMs);

    /**
        Reads into the buffer until maxBytes have arrived (or after the first
        read when waitForAll is false). Stops at end of stream, an error, or when
        isUsable turns false. Returns the bytes gathered, or -1 if there are none.
    */
    static int readLoop (Handle handle, void* buffer, int maxBytes, bool waitForAll, const std::atomic<bool>& isUsable);

    /**
        Resolves host and a numeric port for the given socket type, takes the
        first result, and opens a handle of its family when `handle` has none (an
        open handle is kept). The address found is copied to `address`. With
        numericOnly, a host that is not a numeric address fails at once instead
        of being looked up. False if resolving or opening fails.
    */
    static bool resolveAndOpen (const juce::String& host, int port, SystemSocket::Type type, Handle& handle, SystemSocket::Address& address, bool numericOnly = false);

    /** Switches a handle between blocking and non-blocking mode. */
    static bool setBlocking (Handle handle, bool shouldBlock);

    /** Closes a handle if it is open and marks it invalid. */
    static void closeHandle (Handle& handle);

    static constexpr Handle invalidHandle = SystemSocket::invalidHandle;
};
