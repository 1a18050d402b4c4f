#pragma once

#include "process/ChildProcess.h"

#include <string>
#include <vector>

/**
    An IPv4 address that takes TCP connection attempts and never answers them,
    for tests and benchmarks of a console that names an address nobody is at.

    create() adds, to the calling thread's network namespace, one veth pair:
    the near end (interfaceName) has a local address, the far end sits up but
    without an address in a namespace of its own, and a permanent neighbour
    entry sends the unreachable address's frames to a MAC nobody has. So a SYN
    leaves at once (no ARP) and is dropped, and the attempt runs until the
    connecting side gives up. The near end is accepted by PrivateNetwork's
    guard from then on. The pair goes when the object does.

    createInOwnNetwork() first gives the calling thread (and every process it
    starts from then on) a network namespace of its own, so that the pair
    leaves nothing behind in the private test network.

    @code
    UnreachableHost host;
    ASSERT_TRUE (host.createInOwnNetwork (logFolder + "/network.log")) << host.getError();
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

    /** Builds the pair in the calling thread's network namespace, which must be
        the private test network or one made inside it; the commands' output goes
        to logPath. False (see getError()) if any step failed.
    */
    bool create (const std::string& logPath);

    /** As create(), in a network namespace of the calling thread's own (loopback up). */
    bool createInOwnNetwork (const std::string& logPath);

    /** Adds another local address (e.g. "10.78.0.1/24") to the near end. */
    bool addLocalAddress (const std::string& addressWithPrefix);

    /**
        Routes a whole subnet (e.g. "10.79.0.0/16") through the unreachable
        address, so every address in it swallows SYNs as that one does: for
        a host that names fresh silent consoles without end.
    */
    bool addUnreachableSubnet (const std::string& subnetWithPrefix);

    const std::string& getError() const { return error; }

    /** A TCP connection attempt to the address, still waiting for an answer. */
    struct Attempt
    {
        unsigned long socket; // its inode: which attempt it is
        int synRetransmissions; // the first comes about a second after the attempt began
    };

    /** The calling thread's namespace's attempts in progress, in no order. */
    static std::vector<Attempt> attemptsInProgress();

private:
    bool run (const std::vector<std::string>& args);
    bool checkPrivateNetwork();

    ChildProcess farEndHolder;
    std::string logPath;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnreachableHost)
};
