#pragma once

#include <cstdint>
#include <functional>
#include <string>

/**
    The guard that keeps anything able to broadcast inside the private test
    network: scripts/in-netns.sh runs its command in a network namespace with
    nothing but loopback and marks it so. Corvel polls every IPv4 interface it
    finds, so a test, fixture or benchmark that starts a link checks here first.
*/
namespace PrivateNetwork
{
/** Says whether an interface (by name and IPv4 address, host order) was made by the caller inside the private network. */
using OwnInterface = std::function<bool (const std::string& name, uint32_t address)>;

/** True when scripts/in-netns.sh marked this process's environment. */
bool isMarked();

/**
    Empty inside the private network: the environment is marked and no IPv4
    address is found outside loopback, except on an interface that isOwn
    accepts. Otherwise says why not.
*/
std::string whyNot (const OwnInterface& isOwn = {});

/** True when whyNot() is empty. */
bool isPrivate();
} // namespace PrivateNetwork
