/*
 * Gives both socket kinds one set of helpers over the system layer, which does the actual calls.
 * The helpers keep no state: handles, addresses and the usable flag belong to the caller, who also
 * closes any handle opened here.
 */
#include "Socket.h"

// Swapping bytes is its own inverse, so both directions share one operation, which changes nothing
// on a big-endian machine.
juce::uint16 Socket::HostToNetworkUint16 (juce::uint16 value) noexcept { return juce::ByteOrder::swapIfLittleEndian (value); }
juce::uint32 Socket::HostToNetworkUint32 (juce::uint32 value) noexcept { return juce::ByteOrder::swapIfLittleEndian (value); }
juce::uint16 Socket::NetworkToHostUint16 (juce::uint16 value) noexcept { return juce::ByteOrder::swapIfLittleEndian (value); }
juce::uint32 Socket::NetworkToHostUint32 (juce::uint32 value) noexcept { return juce::ByteOrder::swapIfLittleEndian (value); }

bool Socket::applyOptions (Handle handle, Kind kind, bool broadcast, bool addressReuse)
{
    using Option = SystemSocket::Option;

    if (handle == invalidHandle)
        return false;

    if (! SystemSocket::setOption (handle, Option::receiveBufferSize, 65536)
        || ! SystemSocket::setOption (handle, Option::sendBufferSize, 65536)
        || ! SystemSocket::setOption (handle, Option::noSigPipe, 1)
        || ! SystemSocket::setOption (handle, Option::reuseAddress, addressReuse ? 1 : 0))
        return false;

    // A datagram socket that did not ask for broadcast is finished here and succeeds.
    if (kind == Kind::datagram)
        return ! broadcast || SystemSocket::setOption (handle, Option::broadcast, 1);

    return SystemSocket::setOption (handle, Option::noDelay, 1);
}

int Socket::waitUntilReady (Handle handle, bool forReading, int timeoutMs)
{
    return SystemSocket::waitUntilReady (handle, forReading, timeoutMs);
}

int Socket::readLoop (Handle handle, void* buffer, int maxBytes, bool waitForAll, const std::atomic<bool>& isUsable)
{
    auto* bytes = static_cast<char*> (buffer);
    int gathered = 0;

    while (gathered < maxBytes)
    {
        const int count = SystemSocket::receive (handle, bytes + gathered, maxBytes - gathered, false, false);

        // The flag is tested after the receive returns, so bytes from that last read are not
        // counted, while those gathered earlier are still reported. A maxBytes of 0 never enters
        // the loop and returns 0, not -1.
        if (count <= 0 || ! isUsable.load())
            return gathered > 0 ? gathered : -1;

        gathered += count;

        if (! waitForAll)
            break;
    }

    return gathered;
}

bool Socket::setBlocking (Handle handle, bool shouldBlock)
{
    return SystemSocket::setBlocking (handle, shouldBlock);
}

void Socket::closeHandle (Handle& handle)
{
    SystemSocket::close (handle);
    // Resetting the caller's own variable keeps a later close from acting on a number the system
    // may have reused.
    handle = invalidHandle;
}

bool Socket::resolveAndOpen (const juce::String& host, int port, SystemSocket::Type type, Handle& handle, SystemSocket::Address& address, bool numericOnly)
{
    const auto resolved = SystemSocket::resolve (host, port, type, numericOnly);

    if (resolved.empty())
        return false;

    if (handle == invalidHandle)
        handle = SystemSocket::openFor (resolved.front(), type);

    if (handle == invalidHandle)
        return false;

    // Written only on success, so a failed call leaves the caller's address as it was.
    address = resolved.front();
    return true;
}
