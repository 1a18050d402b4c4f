#include "ThreadHop.h"

#include "link/SystemSocket.h"

ThreadHop::ThreadHop()
    : juce::Thread ("thread hop")
{
    addListener (this);
    ready = wakeUp.getHandle() != SystemSocket::invalidHandle && startThread();
}

ThreadHop::~ThreadHop()
{
    // The exit signal wakes the thread (exitSignalSent).
    stopThread (-1);
    removeListener (this);
}

void ThreadHop::send()
{
    answered = false;
    wakeUp.notify();
}

void ThreadHop::run()
{
    while (! threadShouldExit())
    {
        // No socket: only the wake-up is watched, with no time limit, as the
        // link thread waits while no reply is owed.
        const auto activity = SystemSocket::waitForActivity (SystemSocket::invalidHandle, false, false, wakeUp.getHandle(), -1);

        // Answered all the same, so a message loop waiting for it never hangs.
        if (activity.failed)
        {
            failed = true;
            triggerAsyncUpdate();
            return;
        }

        if (! activity.woken)
            continue;

        wakeUp.clear();

        if (! threadShouldExit())
            triggerAsyncUpdate();
    }
}

void ThreadHop::exitSignalSent()
{
    wakeUp.notify();
}

void ThreadHop::handleAsyncUpdate()
{
    answered = true;
}
