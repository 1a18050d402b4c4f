#include "TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

TcpListener::TcpListener (const char* address, bool listenNow, int listenBacklog)
    : backlog (listenBacklog)
{
    handle = ::socket (AF_INET, SOCK_STREAM, 0);

    if (handle < 0)
        return;

    const int on = 1;
    setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr (address);

    socklen_t length = sizeof (local);

    if (::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
        || getsockname (handle, reinterpret_cast<sockaddr*> (&local), &length) != 0)
    {
        ::close (handle);
        handle = -1;
        return;
    }

    port = ntohs (local.sin_port);

    if (listenNow)
        startListening();
}

TcpListener::~TcpListener()
{
    if (handle >= 0)
        ::close (handle);
}

bool TcpListener::startListening()
{
    return handle >= 0 && ::listen (handle, backlog) == 0;
}

std::unique_ptr<ScriptedPeer> TcpListener::accept (int timeoutMs)
{
    if (handle < 0)
        return {};

    pollfd entry { handle, POLLIN, 0 };
    int ready;

    do
    {
        ready = ::poll (&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);

    if (ready <= 0)
        return {};

    const int peer = ::accept (handle, nullptr, nullptr);

    if (peer < 0)
        return {};

    return std::make_unique<ScriptedPeer> (peer);
}
