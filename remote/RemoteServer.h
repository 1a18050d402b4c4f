#pragma once

#include "AccessControl.h"
#include "IoThread.h"
#include "mirror/ConsoleMirror.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/**
    Serves Corvel's panel to phones and tablets on the local network: a page
    over plain HTTP and the console's state, live, over a WebSocket, both on
    one port; paired devices drive the console through the one mirror.

    Pairing: the pairing address (a QR code) carries a token that pairs any
    browser opening it while pairing is open; the six-digit code pairs
    always, limited against guessing; the view-only address gives state and
    no commands. Each run makes fresh secrets; renewPairing() makes new
    ones. Sessions last until Corvel ends or the device is forgotten.

    The network work runs on the IoThread; what phones send reaches the
    mirror here, on the message thread, where every call below is made.
    Nothing here waits for the network.
*/
class RemoteServer final
{
public:
    /** Corvel's port, the same every run, so that a bookmark keeps working. */
    static constexpr int defaultPort = 6470;

    static constexpr int maxDevices = AccessControl::maxDevices;

    /** How long the QR address pairs in a run without a window (--serve), from its start and each renewal. */
    static constexpr int headlessPairingMinutes = 10;

    using Device = AccessControl::Device;

    struct Pairing
    {
        juce::String code; // six digits, fresh each run and each renewal
        juce::StringArray addresses; // "http://A:P/" for each local IPv4 address
        juce::StringArray pairAddresses; // "http://A:P/pair/TOKEN", same order
        juce::StringArray viewOnlyAddresses; // "http://A:P/pair/VIEWTOKEN", same order
    };

    /** How long clients may take, in milliseconds (tests shorten them). */
    struct Timing
    {
        int requestMs = 10000;
        int handshakeMs = 10000;
        int pingMs = 10000;
    };

    RemoteServer (ConsoleMirror& mirror, IoThread& io);
    RemoteServer (ConsoleMirror& mirror, IoThread& io, Timing timing);
    ~RemoteServer();

    /** Serves on every interface; fails as "port 6470 is in use" (one line). */
    juce::Result start (int port);

    /** Serves on one address alone (the tests' loopback). */
    juce::Result start (int port, IpAddress address);

    /** Ends every connection; sessions stay for the next start in this run. */
    void stop();

    bool isRunning() const;

    /** The port served on while running (the one chosen when started with 0). */
    int getPort() const;

    Pairing getPairing() const;

    /** Tokens pair only while open; the code works always (rate limited). */
    void setPairingOpen (bool open);
    bool isPairingOpen() const;

    /** Fresh tokens and code; the old ones pair nothing from now on. */
    void renewPairing();

    std::vector<Device> getDevices() const;

    /** Closes the device's connections and keeps its session: its page reconnects. */
    void disconnectDevice (const juce::String& id);

    /** Ends the device's session too: it must pair again. */
    void forgetDevice (const juce::String& id);

    /** Called on the message thread when a device pairs, connects, disconnects or is forgotten. */
    std::function<void()> onDevicesChanged;

    /** The machine's IPv4 addresses that a device may reach: all but loopback, or 127.0.0.1 alone when there are none. */
    static juce::Array<IpAddress> findServedAddresses();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteServer)
};
