#pragma once

#include "TestSocket.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The test's end of one accepted TCP connection, driven byte by byte. */
class ScriptedPeer final
{
public:
    /** Takes over a connected stream socket (an accepted one, or one end of a pair). */
    explicit ScriptedPeer (std::unique_ptr<TestSocket> connected);

    bool send (const std::vector<unsigned char>& bytes);

    /** Shuts the write side: the other end reads what was sent, then end of stream. */
    bool finishSending();

    /** Reads until count bytes arrived, the peer closed, or the time ran out; returns what arrived. */
    std::vector<unsigned char> receive (size_t count, int timeoutMs);

    /**
        Waits for the other side to close. True once end of stream (or a reset)
        is seen; any bytes arriving first are added to received.
    */
    bool waitForClose (int timeoutMs, std::vector<unsigned char>& received);

    /** True once receive() or waitForClose() met the end of the stream (or an error). */
    bool hasEnded() const { return ended; }

    /** Closes with a reset instead of an orderly shutdown. */
    void abort();

    /** The local IPv4 address of this end, host order. */
    juce::uint32 getLocalAddress() const;

private:
    std::unique_ptr<TestSocket> socket;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedPeer)
};
