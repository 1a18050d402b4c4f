#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <set>

namespace PrivateNetwork
{
namespace
{
    std::mutex ownInterfacesLock;
    std::set<std::string> ownInterfaces;

    bool isAcceptedInterface (const std::string& name)
    {
        const std::lock_guard<std::mutex> guard (ownInterfacesLock);
        return ownInterfaces.count (name) > 0;
    }
} // namespace

void acceptOwnInterface (const std::string& name)
{
    const std::lock_guard<std::mutex> guard (ownInterfacesLock);
    ownInterfaces.insert (name);
}

bool isMarked()
{
    const char* marker = std::getenv ("CORVEL_PRIVATE_NETNS");
    return marker != nullptr && std::strcmp (marker, "1") == 0;
}

std::string whyNot (const OwnInterface& isOwn)
{
    if (! isMarked())
        return "run inside scripts/in-netns.sh (Corvel polls every IPv4 interface)";

    ifaddrs* list = nullptr;

    if (::getifaddrs (&list) != 0)
        return std::string ("cannot list the network interfaces: ") + std::strerror (errno);

    std::string outside;

    // Every address counts, up or down: the link lists interfaces that are down too.
    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;

        const auto address = ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_addr)->sin_addr.s_addr);

        if ((address >> 24) != 127 && ! isAcceptedInterface (i->ifa_name) && ! (isOwn && isOwn (i->ifa_name, address)))
            outside = i->ifa_name;
    }

    ::freeifaddrs (list);

    if (! outside.empty())
        return "interface " + outside + " has an address besides loopback; refusing to let a link poll it";

    return {};
}

bool isPrivate()
{
    return whyNot().empty();
}
} // namespace PrivateNetwork
