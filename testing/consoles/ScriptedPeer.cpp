/*
 * Drives one connected stream socket for a test, turning the socket's partial sends and reads into
 * whole operations. Both reading methods fix a deadline once, wait only for what is left of it,
 * and record the end of the stream in the same flag, which nothing here clears.
 */
#include "ScriptedPeer.h"

#include <algorithm>
#include <chrono>

namespace
{
int remainingMs (std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
    // Clamped because poll takes a negative timeout as no limit; at 0 it still notices data
    // already waiting.
    return left > 0 ? (int) left : 0;
}
} // namespace

ScriptedPeer::ScriptedPeer (std::unique_ptr<TestSocket> connected) : socket (std::move (connected)) {}

bool ScriptedPeer::send (const std::vector<unsigned char>& bytes)
{
    size_t sent = 0;

    while (sent < bytes.size())
    {
        // One call may take only part: if 1000 of 1500 bytes went, the next starts at offset 1000
        // with 500 left.
        const auto count = socket->send (bytes.data() + sent, (int) (bytes.size() - sent));

        if (count <= 0)
            return false;

        sent += (size_t) count;
    }

    return true;
}

bool ScriptedPeer::finishSending()
{
    return socket->shutdownWrite();
}

std::vector<unsigned char> ScriptedPeer::receive (size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::vector<unsigned char> result;

    while (result.size() < count && socket->waitReadable (remainingMs (deadline)))
    {
        unsigned char buffer[512];
        // Bytes beyond count stay in the socket for the next call: a count of 600 asks for at most
        // 512, then 88.
        const size_t wanted = std::min (count - result.size(), sizeof (buffer));
        const auto got = socket->receive (buffer, (int) wanted);

        if (got <= 0)
        {
            ended = true;
            break;
        }

        result.insert (result.end(), buffer, buffer + got);
    }

    return result;
}

bool ScriptedPeer::waitForClose (int timeoutMs, std::vector<unsigned char>& received)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (socket->waitReadable (remainingMs (deadline)))
    {
        unsigned char buffer[512];
        const auto got = socket->receive (buffer, sizeof (buffer));

        if (got <= 0)
        {
            ended = true;
            return true;
        }

        received.insert (received.end(), buffer, buffer + got);
    }

    return false;
}

void ScriptedPeer::abort()
{
    socket->abort();
}

juce::uint32 ScriptedPeer::getLocalAddress() const
{
    return socket->getLocalAddress();
}
