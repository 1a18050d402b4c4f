#pragma once

#include "AccessControl.h"
#include "IoThread.h"
#include "PairingSecrets.h"
#include "RemoteMessage.h"
#include "link/IpAddress.h"

#include <juce_core/juce_core.h>

#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/**
    The HTTP and WebSocket server beneath RemoteServer, on the I/O thread:
    the pages, pairing (by the AccessControl it is given), the Host and
    Origin checks, the limits
    and one WebSocket per open page. It knows no mirror: the state comes in
    as text, and commands, watched recalls and device changes go out through
    Events, called on the I/O thread.

    Every call but start() may come from any thread and returns at once (the
    work is posted); start() binds on the caller's thread, so that a port in
    use is known at once. Events stop once the work that stop() posts has
    run on the I/O thread.
*/
class WebServer final
{
public:
    /** How long a client may take, in milliseconds. */
    struct Timing
    {
        int requestMs = 10000; // to send a whole request, and between requests on one connection
        int handshakeMs = 10000; // to complete the WebSocket handshake
        int pingMs = 10000; // a ping after this long without a word; twice as long closes
    };

    /** What the server tells its owner, on the I/O thread. */
    struct Events
    {
        std::function<void (const juce::String& deviceId, const RemoteMessage::Command&)> command;
        std::function<void (std::bitset<ConsoleMirror::numRecalls>)> watchChanged; // the union over every open page
        std::function<void (std::vector<AccessControl::Device>)> devicesChanged;
    };

    /** Open connections that have not become WebSockets, at most; the oldest goes for a new one. */
    static constexpr int maxRequestConnections = 64;

    /** Open WebSockets of one device, at most (tabs of one browser). */
    static constexpr int maxSocketsPerDevice = 4;

    /** Messages a page may send at once, and a second after that; beyond, its connection ends. */
    static constexpr int messageBurst = 50;
    static constexpr int messagesPerSecond = 25;

    /** Bytes of a request line and its headers, and of a request's body, at most. */
    static constexpr int maxHeaderBytes = 8192;
    static constexpr int maxBodyBytes = 1024;

    /** access is used on the I/O thread alone, by this server and by whoever else posts there. */
    WebServer (IoThread& io, std::shared_ptr<AccessControl> access, Events events, Timing timing);
    ~WebServer();

    /** Listens on address:port (0 picks a free port); fails as "port P is in use". */
    juce::Result start (IpAddress address, int port);

    /** Closes every connection; the server may not be started again. */
    void stop();

    /** The port listened on, once started. */
    int getPort() const noexcept { return port; }

    /** The state message for full and for view-only pages; every open page gets it soon (the newest only). */
    void setState (std::string full, std::string viewOnly);

    void disconnectDevice (const juce::String& deviceId);
    void forgetDevice (const juce::String& deviceId);

private:
    struct Impl;
    friend class RequestConnection;
    friend class PageSocket;

    std::shared_ptr<Impl> impl;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebServer)
};
