#pragma once

#include <juce_core/juce_core.h>

/**
    Wakes a thread that sleeps in poll() on a socket: the sleeper also watches
    getHandle(), and any other thread calls notify(). Notifications coalesce;
    clear() empties them once the sleeper has woken.

    An eventfd, so notify() never blocks and never fails for a full buffer.
*/
class WakePipe final
{
public:
    WakePipe();
    ~WakePipe();

    /** The handle to watch for reading; -1 if it could not be made. */
    int getHandle() const noexcept { return handle; }

    /** Makes the handle readable until the next clear(). Safe from any thread. */
    void notify() noexcept;

    /** Takes back every notification so far. */
    void clear() noexcept;

private:
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WakePipe)
};
