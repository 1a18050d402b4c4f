#include "Endpoint.h"

#include <arpa/inet.h>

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
