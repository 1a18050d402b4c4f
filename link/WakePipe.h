#pragma once

#include "Socket.h"

#include <juce_core/juce_core.h>

/**
    Wakes a thread that sleeps in a socket wait: the sleeper also watches
    getHandle(), and any other thread calls notify(). Notifications coalesce;
    clear() empties them once the sleeper has woken.

    notify() never blocks and never fails for a full buffer: an eventfd on
    Linux, a pipe on other POSIX systems, a loopback datagram socket on
    Windows (whose socket wait watches sockets alone).
*/
class WakePipe final
{
public:
    WakePipe();
    ~WakePipe();

    /** The handle to watch for reading; Socket::invalidHandle if it could not be made. */
    Socket::Handle getHandle() const noexcept { return watched; }

    /** Makes the handle readable until the next clear(). Safe from any thread. */
    void notify() noexcept;

    /** Takes back every notification so far. */
    void clear() noexcept;

private:
    Socket::Handle watched = Socket::invalidHandle;
    Socket::Handle notified = Socket::invalidHandle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WakePipe)
};
