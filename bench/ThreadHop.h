#pragma once

#include "link/WakePipe.h"

#include <juce_events/juce_events.h>

#include <atomic>

/**
    The two thread hand-offs of a round and nothing else, made the way the
    link makes them: the message thread wakes a thread that sleeps in a socket
    wait on a WakePipe (as the link thread sleeps between rounds), and that
    thread at once hands back through an AsyncUpdater (as the link hands its
    replies to the message thread).

    send() and isAnswered() are for the message thread; the caller runs the
    message loop in between, as it runs it for a round.
*/
class ThreadHop final : private juce::Thread,
                        private juce::Thread::Listener,
                        private juce::AsyncUpdater
{
public:
    /** Starts the thread; it sleeps until the first send(). */
    ThreadHop();

    /** Stops the thread; an answer still queued is dropped. */
    ~ThreadHop() override;

    /** False if the wake-up or the thread could not be made. */
    bool isReady() const noexcept { return ready; }

    /** Wakes the thread; its answer arrives as a message. */
    void send();

    /** True once the answer to the last send() has been delivered. */
    bool isAnswered() const noexcept { return answered; }

    /** True once the thread's wait has failed; it then answers once more and ends. */
    bool hasFailed() const noexcept { return failed.load(); }

private:
    void run() override;
    void exitSignalSent() override;
    void handleAsyncUpdate() override;

    WakePipe wakeUp;
    bool ready = false;
    bool answered = true;
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadHop)
};
