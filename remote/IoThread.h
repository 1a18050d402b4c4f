#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    The one thread on which everything remote/ serves does its input and
    output: the web server's and the OSC server's sockets, timers and
    sessions all live on it.

    Work reaches it by post() from any thread; it runs in the order posted.
    The thread sleeps in the kernel while there is nothing to do, and the
    destructor stops it and waits for it: whoever owns sockets on it must have
    closed them (by posting) before. remote/'s own files reach the context
    beneath through remote/IoContext.h.
*/
class IoThread final
{
public:
    IoThread();
    ~IoThread();

    /** Runs work on the I/O thread soon. Safe from any thread, never blocks. */
    void post (std::function<void()> work);

    /** True when called from the I/O thread itself. */
    bool isThisThread() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    friend struct IoThreadAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoThread)
};
