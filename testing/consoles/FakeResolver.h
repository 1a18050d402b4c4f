#pragma once

#include "link/HostResolver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

/**
    A name service for LpNet tests: every lookup gets the same addresses, at
    once or, when held, only once the test calls release(). Counts the calls
    that began and those that returned, so a test can tell what a stop waited
    for. Standard types only: it may be held by a helper thread of the link.
*/
class FakeResolver final : public HostResolver
{
public:
    explicit FakeResolver (std::vector<juce::String> addressesToGive, bool holdUntilReleased = false)
        : addresses (std::move (addressesToGive)),
          released (! holdUntilReleased)
    {
    }

    std::vector<juce::String> resolve (const juce::String&) override
    {
        std::unique_lock<std::mutex> sl (lock);
        ++calls;
        changed.notify_all();
        changed.wait (sl, [this]
            { return released; });
        ++returns;
        changed.notify_all();
        return addresses;
    }

    /** Lets every held lookup, and every later one, return. */
    void release()
    {
        const std::lock_guard<std::mutex> sl (lock);
        released = true;
        changed.notify_all();
    }

    int getCalls() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return calls;
    }

    int getReturns() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return returns;
    }

    /** Waits until at least count lookups have begun. */
    bool waitForCalls (int count, int timeoutMs) const { return waitFor (calls, count, timeoutMs); }

    /** Waits until at least count lookups have returned. */
    bool waitForReturns (int count, int timeoutMs) const { return waitFor (returns, count, timeoutMs); }

private:
    bool waitFor (const int& counter, int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&]
            { return counter >= count; });
    }

    const std::vector<juce::String> addresses;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool released;
    int calls = 0;
    int returns = 0;
};
