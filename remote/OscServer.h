#pragma once

#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "remote/OscAddressSpace.h"
#include "remote/OscAllowList.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class OscTransport;

/**
    The console's OSC face: commands from show-control tools drive the
    mirror, and the mirror's state goes out to every subscriber.

    Listens on one port for UDP and TCP (see OscTransport for the rules of
    input, subscriptions and limits). Commands reach the mirror on the
    message thread through a queue of at most maxQueuedRequests; a packet's
    commands join it whole or are dropped whole, so a flood never piles up
    and a bundle never acts in part. While anyone subscribes, the
    mirror is asked to read all 48 recalls of the page.

    Everything here runs on the message thread; the IoThread must outlive it.
*/
class OscServer final : private ConsoleMirror::Listener
{
public:
    static constexpr int defaultPort = 6475;
    static constexpr int maxQueuedRequests = 256;

    using Network = OscAllowList::Network;

    OscServer (ConsoleMirror& mirror, IoThread& io);
    ~OscServer() override;

    /** Listens on port (UDP and TCP) for loopback and the allowed networks; fails as "port 6475 is in use". */
    juce::Result start (int port, std::vector<Network> allowed);
    void stop();

    /** The port and networks a switch starts with (from the command line); defaultPort and loopback alone until set. */
    void configure (int port, std::vector<Network> allowed);

    /** start() with what configure() set. */
    juce::Result startConfigured();

    /** The port startConfigured() opens. */
    int getConfiguredPort() const noexcept { return configuredPort; }

    bool isRunning() const;
    int getPort() const;

    /** Datagrams and connections dropped since construction because no allowed network holds their sender. */
    int getDroppedCount() const;

    /** The networks heard beside loopback, as given to start() (or to configure(), before it). */
    const std::vector<Network>& getAllowedNetworks() const noexcept { return allowList.getNetworks(); }

private:
    ConsoleMirror& mirror;
    OscAllowList allowList;
    int configuredPort = defaultPort;
    std::vector<Network> configuredNetworks;
    std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>> (0);
    std::unique_ptr<OscTransport> transport;
    std::unique_ptr<ConsoleMirror::Watch> watch;

    void mirrorChanged (const ConsoleMirror::Changes& changes) override;
    void perform (const std::vector<OscAddressSpace::Request>& requests);
    void setWatched (bool watched);

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscServer)
};
