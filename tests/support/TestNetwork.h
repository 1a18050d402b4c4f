#pragma once

#include "link/IpAddress.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

/**
    Helpers shared by the tests: the guard that keeps anything able to
    broadcast inside the private test namespace, and a polling wait.
*/
namespace TestNetwork
{
/** True inside scripts/in-netns.sh: the marker is set and only loopback addresses exist. */
inline bool isPrivate()
{
    const char* marker = std::getenv ("CORVEL_PRIVATE_NETNS");

    if (marker == nullptr || std::strcmp (marker, "1") != 0)
        return false;

    juce::Array<IpAddress> addresses;
    IpAddress::findAllIpAddresses (addresses);

    for (const auto& address : addresses)
        if ((address.toUint32() >> 24) != 127)
            return false;

    return true;
}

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
#define SKIP_UNLESS_PRIVATE_NETWORK() \
    if (! TestNetwork::isPrivate())   \
    GTEST_SKIP() << "run inside scripts/in-netns.sh (private network namespace with only lo)"
