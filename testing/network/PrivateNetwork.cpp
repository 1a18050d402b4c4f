/*
 * Decides whether a process may start something that polls the network, and gives the reason when
 * it may not. whyNot() checks the environment mark, then lists the addresses, then looks for one
 * outside loopback; a failure at any step refuses. Names accepted earlier are kept for the whole
 * process in a set behind a mutex.
 */
#include "PrivateNetwork.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

// The guard's rules; the system's list of addresses comes from
// PrivateNetworkPosix.cpp or PrivateNetworkWindows.cpp.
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

    std::vector<InterfaceAddress> addresses;
    std::string error;

    if (! listAddresses (addresses, error))
        return error;

    std::string outside;

    for (const auto& a : addresses)
        if ((a.address >> 24) != 127 && ! isAcceptedInterface (a.interfaceName) && ! (isOwn && isOwn (a.interfaceName, a.address)))
            outside = a.interfaceName;

    if (! outside.empty())
        return "interface " + outside + " has an address besides loopback; refusing to let a link poll it";

    return {};
}

bool isPrivate()
{
    return whyNot().empty();
}
} // namespace PrivateNetwork
