#include "UnreachableHost.h"

#include "PrivateNetwork.h"
#include "TcpTable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* farEndName = "cvunreach1";
constexpr const char* subnetSuffix = "/24";

// Nobody on the pair has this MAC, so the far end drops every frame sent to it.
constexpr const char* nobodysMac = "02:00:00:00:77:02";

// Applies to each command and to the wait for the namespace separately, so create() as a whole may
// take longer.
constexpr int commandTimeoutMs = 30000;

// ChildProcess runs a path, not a name: look the program up where Debian puts it.
std::string findProgram (const std::string& name)
{
    std::string path = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    // The fixed folders come last, so a match in PATH wins. With PATH unset the text starts with
    // ":" and its empty first folder is skipped below.
    std::istringstream folders (path + ":/usr/sbin:/sbin:/usr/bin:/bin");

    for (std::string folder; std::getline (folders, folder, ':');)
    {
        const auto candidate = folder + "/" + name;

        if (! folder.empty() && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return name;
}

// The link's text names the namespace by number, as in "net:[4026531840]", so equal texts mean the
// same namespace. Empty if the entry cannot be read, for example because the process is gone.
std::string networkNamespaceOf (const std::string& procEntry)
{
    char target[256] = {};
    const auto length = ::readlink ((procEntry + "/ns/net").c_str(), target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (size_t) length) : std::string();
}
} // namespace

UnreachableHost::~UnreachableHost()
{
    // The pair goes with the far end's namespace.
    farEndHolder.stop();
}

bool UnreachableHost::run (const std::vector<std::string>& args)
{
    auto command = args;
    command[0] = findProgram (command[0]);

    ChildProcess process;

    if (! process.start (command, {}, logPath))
    {
        error = process.getError();
        return false;
    }

    // A command still running at the time-out gives nullopt, which also compares unequal to 0 and
    // so counts as a failure; the destructor of process then stops it.
    const auto status = process.waitForExit (commandTimeoutMs);

    if (status != 0)
    {
        std::string line;

        for (const auto& a : args)
            line += a + " ";

        error = "`" + line + "` failed (see " + logPath + ")";
        return false;
    }

    return true;
}

bool UnreachableHost::checkPrivateNetwork()
{
    error = PrivateNetwork::whyNot();
    return error.empty();
}

bool UnreachableHost::createInOwnNetwork (const std::string& path)
{
    logPath = path;

    // Asked before unshare(), so that a refused call leaves the thread in the namespace it had.
    if (! checkPrivateNetwork())
        return false;

    if (::unshare (CLONE_NEWNET) != 0)
    {
        error = std::string ("cannot make a network namespace: ") + std::strerror (errno);
        return false;
    }

    return create (path);
}

bool UnreachableHost::create (const std::string& path)
{
    logPath = path;

    if (! checkPrivateNetwork())
        return false;

    if (farEndHolder.isRunning())
    {
        error = "the pair is made already";
        return false;
    }

    // Must be thread-self: unshare() moves one thread, and /proc/self would show the main thread's
    // namespace instead.
    const auto own = networkNamespaceOf ("/proc/thread-self");

    if (! run ({ "ip", "link", "set", "lo", "up" }))
        return false;

    // The far end lives in a namespace held open by a sleeping process.
    if (! farEndHolder.start ({ findProgram ("unshare"), "--net", findProgram ("sleep"), "infinity" }, {}, logPath))
    {
        error = "cannot start the far end's namespace: " + farEndHolder.getError();
        return false;
    }

    const auto holder = "/proc/" + std::to_string (farEndHolder.getPid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (commandTimeoutMs);

    // start() returns before the holder has unshared, and until then its entry shows our own
    // namespace. Going on too early would leave the far end on our side.
    while (networkNamespaceOf (holder) == own || networkNamespaceOf (holder).empty())
    {
        // A holder that ended at once, say for lack of permission, is noticed here without waiting
        // out the time-out.
        if (std::chrono::steady_clock::now() >= deadline || ! farEndHolder.isRunning())
        {
            error = "the far end's namespace did not come up";
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    const auto holderPid = std::to_string (farEndHolder.getPid());

    // Order matters: moving an interface to another namespace takes it down, so the far end is
    // brought up after the move, and from inside, as it is no longer visible here. The inner "ip"
    // is looked up explicitly because run() resolves the first word alone.
    if (! (run ({ "ip", "link", "add", interfaceName, "type", "veth", "peer", "name", farEndName })
            && run ({ "ip", "link", "set", farEndName, "netns", holderPid })
            && run ({ "nsenter", "--target", holderPid, "--net", findProgram ("ip"), "link", "set", farEndName, "up" })
            && addLocalAddress (std::string (localAddress) + subnetSuffix)
            && run ({ "ip", "link", "set", interfaceName, "up" })
            && run ({ "ip", "neigh", "replace", address, "lladdr", nobodysMac, "dev", interfaceName, "nud", "permanent" })))
    {
        // The pair, if made, goes with the far end's namespace.
        farEndHolder.stop();
        return false;
    }

    PrivateNetwork::acceptOwnInterface (interfaceName);
    return true;
}

bool UnreachableHost::addLocalAddress (const std::string& addressWithPrefix)
{
    return run ({ "ip", "addr", "add", addressWithPrefix, "dev", interfaceName });
}

bool UnreachableHost::addUnreachableSubnet (const std::string& subnetWithPrefix)
{
    return run ({ "ip", "route", "add", subnetWithPrefix, "via", address, "dev", interfaceName });
}

std::vector<UnreachableHost::Attempt> UnreachableHost::attemptsInProgress()
{
    in_addr target {};
    inet_pton (AF_INET, address, &target);

    // This thread's namespace: the test thread made one of its own.
    std::vector<Attempt> attempts;

    // The port and the owning process are not compared: attempts to any port, by any process in
    // this namespace, are listed.
    for (const auto& socket : TcpTable::read (TcpTable::threadTable))
        if (socket.state == TcpTable::synSent && socket.remoteAddress == ntohl (target.s_addr))
            attempts.push_back ({ socket.inode, socket.retransmissions });

    return attempts;
}
