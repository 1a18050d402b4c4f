#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace
{
int remainingMs (std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? (int) left : 0;
}

bool waitReadable (int handle, int timeoutMs)
{
    pollfd entry { handle, POLLIN, 0 };
    int result;

    do
    {
        result = ::poll (&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);

    return result > 0;
}
} // namespace

ScriptedPeer::ScriptedPeer (int h) : handle (h) {}

ScriptedPeer::~ScriptedPeer()
{
    if (handle >= 0)
        ::close (handle);
}

bool ScriptedPeer::send (const std::vector<unsigned char>& bytes)
{
    size_t sent = 0;

    while (sent < bytes.size())
    {
        const auto count = ::send (handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

        if (count <= 0)
            return false;

        sent += (size_t) count;
    }

    return true;
}

bool ScriptedPeer::finishSending()
{
    return ::shutdown (handle, SHUT_WR) == 0;
}

std::vector<unsigned char> ScriptedPeer::receive (size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::vector<unsigned char> result;

    while (result.size() < count && waitReadable (handle, remainingMs (deadline)))
    {
        unsigned char buffer[512];
        const size_t wanted = std::min (count - result.size(), sizeof (buffer));
        const auto got = ::recv (handle, buffer, wanted, 0);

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

    while (waitReadable (handle, remainingMs (deadline)))
    {
        unsigned char buffer[512];
        const auto got = ::recv (handle, buffer, sizeof (buffer), 0);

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
    linger option { 1, 0 };
    setsockopt (handle, SOL_SOCKET, SO_LINGER, &option, sizeof (option));
    ::close (handle);
    handle = -1;
}

juce::uint32 ScriptedPeer::getLocalAddress() const
{
    sockaddr_in local {};
    socklen_t length = sizeof (local);

    if (getsockname (handle, reinterpret_cast<sockaddr*> (&local), &length) != 0)
        return 0;

    return ntohl (local.sin_addr.s_addr);
}
