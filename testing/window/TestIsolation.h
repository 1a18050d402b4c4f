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
    interface up but loopback or one accepted by acceptOwnInterface());
    otherwise why not.
*/
std::string whyNotPrivateNetwork();

/** Lets whyNotPrivateNetwork() accept an interface that this test process
    made itself inside the private network (e.g. a veth pair leading to a
    host that never answers). Call it only after that check has passed.
*/
void acceptOwnInterface (const std::string& name);

/** Gives this thread, and every process it starts from now on, an empty
    /var/tmp of its own (a tmpfs in a private mount namespace). Call it from
    the thread that starts the programs; it does nothing the second time.
    Empty on success, otherwise what failed.
*/
std::string enterPrivateVarTmp();
} // namespace TestIsolation
