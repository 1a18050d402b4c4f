#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace PrivateNetwork
{
bool listAddresses (std::vector<InterfaceAddress>& addresses, std::string& error)
{
    ifaddrs* list = nullptr;

    if (::getifaddrs (&list) != 0)
    {
        error = std::string ("cannot list the network interfaces: ") + std::strerror (errno);
        return false;
    }

    // Every address counts, up or down: the link lists interfaces that are down too.
    for (auto* i = list; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
            addresses.push_back ({ i->ifa_name, ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_addr)->sin_addr.s_addr) });

    ::freeifaddrs (list);
    return true;
}
} // namespace PrivateNetwork
