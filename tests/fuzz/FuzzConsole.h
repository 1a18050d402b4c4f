#pragma once

#include "support/PollResponder.h"
#include "support/ScriptedPeer.h"
#include "support/TcpListener.h"
#include "support/WireFrames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/**
    A fake console on loopback for the reply fuzzer: answers the link's polls
    (the tests' PollResponder on UDP 6454) with its own TCP listener, and holds
    the one connection the link has open.

    Each input is fed as a whole and the write side is then shut, so the link
    reads the input and then end of stream: every query either completes from
    the input or fails at once, never waiting for a byte that cannot come.

    Only for the private network namespace of scripts/in-netns.sh.
*/
class FuzzConsole final
{
public:
    FuzzConsole();

    /** True when both the UDP responder and the TCP listener are up. */
    bool isOpen() const;

    /** Waits for the link's next connection and keeps it; false if none came in time. */
    bool acceptConnection (int timeoutMs);

    /** Sends all bytes on the current connection, then shuts its write side. */
    bool feedAndFinish (const std::uint8_t* data, size_t size);

    /** Reads exactly count bytes of what the link sent; fewer if it closed or the time ran out. */
    std::vector<std::uint8_t> receive (size_t count, int timeoutMs);

    /** True once the link has closed the current connection (end of stream or reset). */
    bool waitForLinkToClose (int timeoutMs);

private:
    PollResponder responder;
    TcpListener listener;
    std::unique_ptr<ScriptedPeer> connection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FuzzConsole)
};
