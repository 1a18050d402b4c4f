#pragma once

#include "network/PrivateNetwork.h"

#include <chrono>
#include <functional>
#include <thread>

/**
    Helpers shared by the tests: the guard that keeps anything able to
    broadcast inside the private test namespace, and a polling wait.
*/
namespace TestNetwork
{
/** Polls the condition every pollMs until it holds or the deadline passes (then asks once more). */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return true;
}

inline int millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}
} // namespace TestNetwork

/** Skips a test that could send a broadcast unless it runs in the private namespace. */
#define SKIP_UNLESS_PRIVATE_NETWORK()  \
    if (! PrivateNetwork::isPrivate()) \
    GTEST_SKIP() << PrivateNetwork::whyNot()
