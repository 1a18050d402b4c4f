#include "remote/IoThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (IoThread, RunsPostedWorkInOrderOnItsOwnThread)
{
    std::vector<int> order;
    std::atomic<bool> allOnIoThread { true };
    std::thread::id caller = std::this_thread::get_id();
    juce::WaitableEvent done;

    {
        IoThread io;
        EXPECT_FALSE (io.isThisThread());

        for (int i = 0; i < 100; ++i)
            io.post ([&, i]
                {
                    if (! io.isThisThread() || std::this_thread::get_id() == caller)
                        allOnIoThread = false;

                    order.push_back (i); });

        io.post ([&]
            { done.signal(); });
        ASSERT_TRUE (done.wait (10000));
    }

    ASSERT_EQ (order.size(), 100u);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (order[(size_t) i], i);

    EXPECT_TRUE (allOnIoThread);
}

TEST (IoThread, WorkPostedBeforeDestructionStillRuns)
{
    std::atomic<int> ran { 0 };

    {
        IoThread io;

        // The first job holds the thread so that the rest are still queued
        // when the destructor begins.
        io.post ([]
            { std::this_thread::sleep_for (std::chrono::milliseconds (50)); });

        for (int i = 0; i < 10; ++i)
            io.post ([&]
                { ++ran; });
    }

    EXPECT_EQ (ran.load(), 10);
}
