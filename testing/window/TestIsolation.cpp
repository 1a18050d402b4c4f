/*
 * Reports through strings, where empty means success, whether a test may run and whether its
 * private /var/tmp is in place.
 */
#include "TestIsolation.h"

#include "network/PrivateNetwork.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace TestIsolation
{
std::string whyNotPrivateNetwork()
{
    return PrivateNetwork::whyNot();
}

std::string enterPrivateVarTmp()
{
    // Per thread, because unshare moves just the calling thread into the new mount namespace.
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

    // Set after the last mount, so a call that failed partway is tried again in full.
    entered = true;
    return {};
}
} // namespace TestIsolation
