#pragma once

#include "remote/IoThread.h"
#include "remote/OscAddressSpace.h"
#include "remote/OscAllowList.h"
#include "remote/OscMessage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

/**
    OSC over UDP and TCP on one port number, on the I/O thread: it reads
    packets from allowed senders, turns them into requests, keeps its
    subscribers and sends them the state it is given.

    Datagrams and connections from senders the allow-list does not name are
    dropped unread and counted. Each sender's messages are rate limited (each
    request, subscribe and get included, takes a token) before anything else
    is done with them. A TCP client is subscribed while it stays connected and
    is dropped when its stream stops being OSC, breaks a frame too often or
    reads too slowly to keep up. The full state goes to one destination at
    most once a second, and to one host at most a few times a second, in
    bundles of at most maxSentPacketSize bytes, so no sender, forged or not,
    can make the transport send much more than it is sent.

    Only loopback allowed: it listens on 127.0.0.1 alone. Otherwise it listens
    on every IPv4 interface and drops the rest itself.

    Requests (grouped per packet, in order) and changes of whether anyone
    subscribes are handed to the callbacks on the I/O thread. All public calls
    belong to one thread (the message thread) and never wait for the network.
*/
class OscTransport final
{
public:
    using Requests = std::vector<OscAddressSpace::Request>;

    /** The largest packet sent: below an Ethernet frame, so no datagram is fragmented. */
    static constexpr size_t maxSentPacketSize = 1200;

    /** Requests a second, and at once, from one sender. */
    static constexpr int requestsPerSecond = 100;

    /** Broken packets a TCP client may send before it is dropped. */
    static constexpr int maxBrokenPackets = 8;

    struct Callbacks final
    {
        std::function<void (Requests)> requestsArrived; // on the I/O thread
        std::function<void (bool)> watchedChanged; // on the I/O thread: true while anyone subscribes
    };

    /** A subscription lasts subscriptionLifetime after its last renewal (tests shorten it). */
    OscTransport (IoThread& io, Callbacks callbacks, std::chrono::milliseconds subscriptionLifetime = std::chrono::minutes (1));

    /** Stops; what is still open closes on the I/O thread soon after. */
    ~OscTransport();

    /** Opens the port (0: any free one) for UDP and TCP; fails as "port 6475 is in use". */
    juce::Result start (int port, const OscAllowList& allowed);
    void stop();

    bool isRunning() const noexcept { return core != nullptr; }
    int getPort() const noexcept { return port; }

    /** Datagrams and connections dropped because the allow-list does not name their sender. */
    int getDroppedCount() const noexcept { return dropped->load(); }

    /** The newest values of these addresses; what differs from the last goes to every subscriber. */
    void publish (std::vector<OscMessage> messages);

private:
    struct Core;
    struct Session;

    IoThread& io;
    Callbacks callbacks;
    std::chrono::milliseconds subscriptionLifetime;
    std::shared_ptr<Core> core;
    std::shared_ptr<std::atomic<int>> dropped = std::make_shared<std::atomic<int>> (0);
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscTransport)
};
