#include "Endpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Endpoint Endpoint::fromSockaddr (const sockaddr_in& socketAddress)
{
    return { ntohl (socketAddress.sin_addr.s_addr), ntohs (socketAddress.sin_port) };
}

sockaddr_in Endpoint::toSockaddr() const
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl (address);
    result.sin_port = htons (port);
    return result;
}

std::string Endpoint::addressToString (uint32_t a)
{
    return std::to_string ((a >> 24) & 0xFF) + "." + std::to_string ((a >> 16) & 0xFF) + "."
           + std::to_string ((a >> 8) & 0xFF) + "." + std::to_string (a & 0xFF);
}

std::string Endpoint::toString() const
{
    return addressToString (address) + ":" + std::to_string (port);
}

int Endpoint::openOnEveryInterface (int type, int port, const char* what, int& boundPort, std::string& error)
{
    const int socket = ::socket (AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

    if (socket < 0)
    {
        error = std::string ("cannot create the ") + what + " socket: " + std::strerror (errno);
        return -1;
    }

    const int on = 1;
    setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    const auto address = Endpoint { INADDR_ANY, (uint16_t) port }.toSockaddr();

    if (::bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        error = std::string ("cannot open ") + what + " port " + std::to_string (port) + ": " + std::strerror (errno);
        ::close (socket);
        return -1;
    }

    sockaddr_in bound {};
    socklen_t length = sizeof (bound);
    getsockname (socket, reinterpret_cast<sockaddr*> (&bound), &length);
    boundPort = ntohs (bound.sin_port);
    return socket;
}
