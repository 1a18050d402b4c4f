#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

/**
    Tells how long the message thread is kept from its queue: a thread of its
    own posts a message every interval, stamped with the time it was posted,
    and the message thread notes how late each one is delivered. A message
    posted while the message thread is busy waits until that work is done, so
    the longest lateness over a stretch of time is the longest time the
    message thread was busy in it (to within one interval).

    Everything but the constructor's interval is read on the message thread.
*/
class Heartbeat final
{
public:
    using Clock = std::chrono::steady_clock;

    /** Starts posting at once. */
    explicit Heartbeat (std::chrono::microseconds interval);

    /** Stops posting; messages still queued find nothing to report to. */
    ~Heartbeat();

    /** Forgets the longest lateness seen so far. */
    void restart();

    /** The longest lateness, in milliseconds, of the beats delivered since restart(). */
    double getLongestLateMs() const;

    /** Beats delivered since restart(). */
    int getBeats() const;

private:
    struct Record
    {
        Clock::duration longest {};
        int beats = 0;
        bool alive = true;
    };

    void post();

    const std::chrono::microseconds interval;
    std::shared_ptr<Record> record = std::make_shared<Record>(); // shared with the messages in the queue
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Heartbeat)
};
