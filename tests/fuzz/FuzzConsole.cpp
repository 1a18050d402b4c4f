#include "FuzzConsole.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace
{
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

FuzzConsole::FuzzConsole()
    : responder (std::make_unique<PollResponder>())
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);

    if (listener < 0)
        return;

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (local);

    if (::bind (listener, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&local), &length) != 0
        || ::listen (listener, 4) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }

    responder->setReplies ({ PollResponder::makeReply (INADDR_LOOPBACK, ntohs (local.sin_port)) });
}

FuzzConsole::~FuzzConsole()
{
    hangUp();

    if (listener >= 0)
        ::close (listener);
}

bool FuzzConsole::isOpen() const
{
    return responder->isOpen() && listener >= 0;
}

bool FuzzConsole::acceptConnection (int timeoutMs)
{
    hangUp();

    if (listener < 0 || ! waitReadable (listener, timeoutMs))
        return false;

    connection = ::accept (listener, nullptr, nullptr);
    return connection >= 0;
}

bool FuzzConsole::feedAndFinish (const std::uint8_t* data, size_t size)
{
    size_t sent = 0;

    while (sent < size)
    {
        const auto count = ::send (connection, data + sent, size - sent, MSG_NOSIGNAL);

        if (count <= 0)
            return false;

        sent += (size_t) count;
    }

    return ::shutdown (connection, SHUT_WR) == 0;
}

std::vector<std::uint8_t> FuzzConsole::receive (size_t count, int timeoutMs)
{
    std::vector<std::uint8_t> result;

    while (result.size() < count && waitReadable (connection, timeoutMs))
    {
        std::uint8_t buffer[64];
        const auto wanted = std::min (count - result.size(), sizeof (buffer));
        const auto got = ::recv (connection, buffer, wanted, 0);

        if (got <= 0)
            break;

        result.insert (result.end(), buffer, buffer + got);
    }

    return result;
}

bool FuzzConsole::waitForLinkToClose (int timeoutMs)
{
    while (waitReadable (connection, timeoutMs))
    {
        std::uint8_t buffer[256];

        if (::recv (connection, buffer, sizeof (buffer), 0) <= 0)
            return true;
    }

    return false;
}

void FuzzConsole::hangUp()
{
    if (connection >= 0)
        ::close (connection);

    connection = -1;
}
