/*
 * Checks and sets up the isolation that tests need before they run Corvel. whyNotPrivateNetwork()
 * refuses when an IPv4 interface besides loopback is up, unless acceptOwnInterface() named it
 * beforehand; enterPrivateVarTmp() puts an empty tmpfs over /var/tmp. Both return the reason for a
 * failure, or an empty string.
 */
#include "TestIsolation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>

#include <mutex>
#include <set>

namespace TestIsolation
{
namespace
{
    std::mutex ownInterfacesLock;
    std::set<std::string> ownInterfaces;

    bool isOwnInterface (const std::string& name)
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

std::string whyNotPrivateNetwork()
{
    const char* flag = std::getenv ("CORVEL_PRIVATE_NETNS");

    if (flag == nullptr || std::string (flag) != "1")
        return "run this test inside scripts/in-netns.sh (Corvel polls every IPv4 interface)";

    ifaddrs* list = nullptr;

    if (::getifaddrs (&list) != 0)
        return std::string ("cannot list the network interfaces: ") + std::strerror (errno);

    std::string outside;

    // The list has an entry for each address, and an entry may have no address at all, hence the
    // null check before the family is read.
    for (auto* i = list; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET
            && (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0
            && ! isOwnInterface (i->ifa_name))
            outside = i->ifa_name;

    ::freeifaddrs (list);

    if (! outside.empty())
        return "interface " + outside + " is up besides loopback; refusing to let Corvel poll it";

    return {};
}

std::string enterPrivateVarTmp()
{
    // unshare() moves only the calling thread to a new mount namespace, so the flag is kept per
    // thread too.
    static thread_local bool entered = false;

    if (entered)
        return {};

    if (::unshare (CLONE_NEWNS) != 0)
        return std::string ("cannot make a private mount namespace: ") + std::strerror (errno);

    // Nothing mounted here may reach the rest of the machine.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string ("cannot make the mounts private: ") + std::strerror (errno);

    if (::mount ("tmpfs", "/var/tmp", "tmpfs", 0, "mode=1777") != 0)
        return std::string ("cannot mount a tmpfs on /var/tmp: ") + std::strerror (errno);

    // Set only once every step has worked, so a call after a failure tries them all again.
    entered = true;
    return {};
}
} // namespace TestIsolation
