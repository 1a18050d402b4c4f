#pragma once

#include "process/ChildProcess.h"

#include <string>
#include <vector>

/**
    An IPv4 address that takes TCP connection attempts and never answers them,
    for tests of a console that names an address nobody is at.

    create() gives the calling thread (and every process it starts from then
    on) a network namespace of its own, inside the private test network, with
    loopback and one veth pair: the near end has a local address, the far end
    sits up but without an address in a namespace of its own, and a permanent
    neighbour entry sends the unreachable address's frames to a MAC nobody has.
    So a SYN leaves and is dropped, and the attempt runs until the connecting
    side gives up. The interface is accepted by TestIsolation.

    @code
    UnreachableHost host;
    ASSERT_TRUE (host.create (logFolder)) << host.getError();
    console.start ({ "--advertise-address", UnreachableHost::address });
    auto attempts = UnreachableHost::attemptsInProgress(); // SYNs still unanswered
    @endcode
*/
class UnreachableHost final
{
public:
    /** The address nobody answers at, and the near end's own address on its subnet. */
    static constexpr const char* address = "10.77.0.2";
    static constexpr const char* localAddress = "10.77.0.1";
    static constexpr const char* interfaceName = "cvunreach0";

    UnreachableHost() = default;
    ~UnreachableHost();

    /** Builds the namespace and the pair (the commands' output goes to logFolder/network.log);
        false (see getError()) if any step failed. Must run inside the private test network.
    */
    bool create (const std::string& logFolder);

    const std::string& getError() const { return error; }

    /** A TCP connection attempt to the address, still waiting for an answer. */
    struct Attempt
    {
        unsigned long socket; // its inode: which attempt it is
        int synRetransmissions; // the first comes about a second after the attempt began
    };

    /** This namespace's attempts in progress, in no order. */
    static std::vector<Attempt> attemptsInProgress();

private:
    bool run (const std::vector<std::string>& args);

    ChildProcess farEndHolder;
    std::string logPath;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnreachableHost)
};
