#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/**
    The guard that keeps anything able to broadcast inside the private test
    network: scripts/in-netns.sh runs its command in a network namespace with
    nothing but loopback and marks it so. Corvel polls every IPv4 interface it
    finds, so a test, fixture or benchmark that starts a link checks here first.

    Under Wine a program's sockets are made by the Wine server, so there the
    addresses of the server's network count as well as the program's own.
*/
namespace PrivateNetwork
{
/** Says whether an interface (by name and IPv4 address, host order) was made by the caller inside the private network. */
using OwnInterface = std::function<bool (const std::string& name, uint32_t address)>;

/** One IPv4 address of an interface (host order). */
struct InterfaceAddress
{
    std::string interfaceName;
    uint32_t address;
};

/**
    Every IPv4 address of every interface, up or down, that this process's
    sockets could use (PrivateNetworkPosix.cpp, PrivateNetworkWindows.cpp).
    False, with the reason in error, if the system cannot list them.
*/
bool listAddresses (std::vector<InterfaceAddress>& addresses, std::string& error);

/** True when scripts/in-netns.sh marked this process's environment. */
bool isMarked();

/**
    Lets whyNot() accept an interface that this process made itself inside
    the private network (e.g. a veth pair leading to a host that never
    answers). Call it only after whyNot() has passed.
*/
void acceptOwnInterface (const std::string& name);

/**
    Empty inside the private network: the environment is marked and no IPv4
    address is found outside loopback, except on an interface accepted by
    acceptOwnInterface() or by isOwn. Otherwise says why not.
*/
std::string whyNot (const OwnInterface& isOwn = {});

/** True when whyNot() is empty. */
bool isPrivate();
} // namespace PrivateNetwork
