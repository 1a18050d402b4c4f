#pragma once

#include <string>

/**
    Checks and set-up that keep a real-window test to itself.

    Corvel broadcasts its discovery polls on every IPv4 interface, so the tests
    run only inside scripts/in-netns.sh (a network namespace with nothing but
    loopback). Corvel's single-instance lock is per user and display, and
    each test has an X server of its own, so a Corvel running elsewhere on
    the machine (or in another test) cannot make the one under test end.
*/
namespace TestIsolation
{
/** Empty inside the private network (CORVEL_PRIVATE_NETNS=1 and no IPv4
    interface up but loopback or one accepted by
    PrivateNetwork::acceptOwnInterface()); otherwise why not.
*/
std::string whyNotPrivateNetwork();
} // namespace TestIsolation
