#pragma once

#include "TestSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/**
    A fake console's discovery side: listens on LpNet::discoveryPort (of the private
    namespace), records every datagram that arrives, with its time, and answers
    each with the configured reply datagrams (see WireFrames::discoveryReply),
    sent to the datagram's source. It can also flood the last sender with junk
    datagrams. Serves on a thread of its own from construction to destruction.

    A script answers each datagram in its own way instead: its replies may
    come late and from other local addresses, as several hosts on one network
    would answer one poll.

    @code
    responder.setScript ([] (size_t poll, const PollResponder::Poll& p)
        { return std::vector<PollResponder::Reply> { { hostile, 0, 0 }, { real, 0x7f000002u, 3 } }; });
    @endcode
*/
class PollResponder final
{
public:
    using Bytes = std::vector<unsigned char>;

    struct Poll
    {
        std::chrono::steady_clock::time_point time;
        juce::uint32 sourceAddress; // host order
        int sourcePort;
        Bytes bytes;
    };

    /** One scripted reply. */
    struct Reply
    {
        Bytes bytes;
        juce::uint32 from = 0; // the local address it is sent from (host order); 0: the responder's own socket
        int delayMs = 0; // after the datagram it answers
    };

    /** The replies to the datagram numbered poll (from 0) among all received. */
    using Script = std::function<std::vector<Reply> (size_t poll, const Poll& datagram)>;

    PollResponder();
    ~PollResponder();

    bool isOpen() const { return bound; }

    /** Datagrams sent back, in order, for every datagram received. Empty: silent. */
    void setReplies (std::vector<Bytes> replies);

    /** Answers with the script from now on, in place of the replies; none goes back to them. */
    void setScript (Script script);

    /** Sends a junk datagram to the last sender every intervalMs; 0 stops it. */
    void setFloodInterval (int intervalMs);

    std::vector<Poll> getPolls() const;
    size_t getPollCount() const;
    bool waitForPolls (size_t count, int timeoutMs) const;

private:
    void serve();

    TestSocket socket { TestSocket::Type::datagram };
    bool bound = false;
    std::atomic<bool> stopping { false };
    std::atomic<int> floodIntervalMs { 0 };
    mutable std::mutex lock;
    std::vector<Bytes> replies;
    Script script;
    std::vector<Poll> polls;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PollResponder)
};
