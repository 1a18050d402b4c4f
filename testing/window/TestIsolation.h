#pragma once

#include <string>

/**
    Checks and set-up that keep a real-window test to itself.

    Corvel broadcasts its discovery polls on every IPv4 interface, so the tests
    run only inside scripts/in-netns.sh (a network namespace with nothing but
    loopback). JUCE keeps its single-instance lock in /var/tmp, so a Corvel
    running elsewhere on the machine would make the one under test quit at
    once: the test process takes a /var/tmp of its own.
*/
namespace TestIsolation
{
/** Empty inside the private network (CORVEL_PRIVATE_NETNS=1 and no IPv4
    interface up but loopback or one accepted by
    PrivateNetwork::acceptOwnInterface()); otherwise why not.
*/
std::string whyNotPrivateNetwork();

/** Gives this thread, and every process it starts from now on, an empty
    /var/tmp of its own (a tmpfs in a private mount namespace). Call it from
    the thread that starts the programs; it does nothing the second time.
    Empty on success, otherwise what failed.
*/
std::string enterPrivateVarTmp();
} // namespace TestIsolation
