#pragma once

#include "IpAddress.h"
#include "StreamingSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <set>

/**
    The one link to the lighting console.

    Owns the "LP Net Thread", which searches every local IPv4 interface for a
    console by UDP broadcast (see run()), and the TCP connection that search
    opens. Every console command is a fixed 6-byte frame; the page and recall
    queries read a short reply, each byte within 1000 ms and the whole reply
    within 2000 ms of the query's frame. Any failure on the connection closes
    it and restarts the search, so the link heals itself.

    All command and query operations are meant to be called from one thread
    (the message thread); they return false at once while no console is
    connected and never wait for the search.
*/
class LpNet final : public juce::Thread
{
public:
    /** The state and name of one recall, filled by getRecall(). */
    struct RecallInfo
    {
        bool active = false;
        juce::String name;
    };

    /** UDP port the console listens on for polls. */
    static constexpr int discoveryPort = 6454;

    /** Longest recall name accepted; a longer one is treated as a broken reply. */
    static constexpr int maxNameLength = 255;

    /** Longest wait for a console to accept the TCP connection. */
    static constexpr int consoleConnectTimeoutMs = 3000;

    /** Starts the discovery thread at once; it searches for a console by broadcast. */
    LpNet();

    /**
        Starts the thread at once, but for a console at a known address: no poll
        is ever sent. Each pass pauses as a search does, then resolves host (a
        name or a numeric address) and connects to host:port with the same
        time-out. After any failure the link heals by connecting to the same
        address again. Even an empty or unresolvable host never leads to a
        search by broadcast.
    */
    LpNet (juce::String host, int port);

    /**
        A link over a connection that already stands (see
        StreamingSocket::adopt()), for a console in the same process: no thread
        is started, and nothing ever polls, searches or reconnects. After a
        failure the link stays down until adoptConnection() hands it another.
    */
    explicit LpNet (std::unique_ptr<StreamingSocket> standingConnection);

    /** For a link made over a standing connection: replaces its connection. */
    void adoptConnection (std::unique_ptr<StreamingSocket> standingConnection);

    /** Stops the discovery thread (waiting for it) and closes any connection. */
    ~LpNet() override;

    /** Starts a fresh search unless one is already running (or the link never searches). */
    void connect();

    /** True while a console connection stands. */
    bool isConnected();

    /** "address:port" of the connected console, as it was connected to; empty when none is. */
    juce::String getConsoleDescription();

    /** Stops the search, drops any connection, and searches again if asked to. */
    void disconnect (bool restartSearch);

    bool setGM (int level);
    bool fadeGM (int rate);
    bool activeStop();
    bool activeReverse();
    bool activeBally();
    bool activeForward();
    bool activeStep();
    bool activeTap();
    bool doRecall (int recall);
    bool setPage (int page);

    /** Asks the console for its page (zero-based, 0 to 65535); on failure *page is left alone. */
    bool getPage (int* page);

    /** Asks the console for one recall's state and name. */
    bool getRecall (int recall, RecallInfo& info);

    /** Maps a fade rate to the wire value: +-1, +-2, otherwise +-3 (0 counts as positive). */
    static unsigned short lookupTime (int rate);

    /**
        The discovery loop. Each pass sleeps 500 ms, then polls every local IPv4
        address in turn from a socket bound to it (so the broadcast leaves
        through that interface) and waits for replies, 250 ms at a time but no
        more than 1000 ms of waiting per interface in all (time spent connecting
        does not count). Replies are taken in the order they arrive: the first
        that passes DiscoveryReply::parse() and accepts a TCP connection within
        3000 ms becomes the connection, and the thread ends. A console already
        tried in this pass is not tried again, and a reply on a non-loopback
        interface that names a loopback address is passed over. A stop request is seen
        before each pass, before each interface, between datagrams and while a
        connection is being made. With a fixed console address the pass only
        connects to it.

        The connection is made on a socket of the thread's own and handed over
        under connectionLock only once it stands, so no caller waits for an
        attempt and none sees a half-made connection.
    */
    void run() override;

private:
    enum class PollResult
    {
        nothingFound,
        connected,
        stopRequested
    };

    bool sendCommand (unsigned char code, unsigned short first, unsigned short second);
    bool getByte (unsigned char* out);
    bool getShort (unsigned short* out);

    PollResult pollInterface (const IpAddress& localAddress, unsigned char* buffer, int bufferSize, std::set<juce::uint64>& consolesTried);
    bool connectToConsole (const juce::String& host, int port, std::unique_ptr<IpAddress> address);
    void setConnection (std::unique_ptr<StreamingSocket> newConnection);
    void dropConnection();
    void startSearch();

    static constexpr int searchPauseMs = 500;
    static constexpr int replyWaitMs = 250;
    static constexpr int replyWindowMs = 1000;
    static constexpr int replyByteTimeoutMs = 1000;
    static constexpr int wholeReplyTimeoutMs = 2000; // from the query's frame leaving
    static constexpr int receiveBufferSize = 1024;
    static constexpr int replyBufferSize = 64;

    // Cleared only by the constructor over a standing connection.
    const bool searches = true;

    // Set only by the second constructor, which never searches by broadcast.
    const bool usesFixedAddress = false;
    const juce::String fixedHost;
    const int fixedPort = 0;

    juce::CriticalSection connectionLock;
    std::unique_ptr<IpAddress> consoleAddress;
    unsigned short consolePort = 0;
    juce::String consoleHost; // the text `connection` was made to
    std::unique_ptr<StreamingSocket> connection;

    // Reply bytes read from `connection` but not yet handed out by getByte();
    // guarded by connectionLock and emptied whenever `connection` changes.
    unsigned char replyBuffer[replyBufferSize] = {};
    int replyBufferStart = 0;
    int replyBufferEnd = 0;
    juce::uint32 replyDeadline = 0; // millisecond counter; set when a frame is sent

    // Set (under connectionLock) by the discovery thread once it has connected and
    // is about to end; a restart in that window must wait for it to end first.
    std::atomic<bool> searchFinishing { false };

    // True from a start of the search until disconnect (false): a thread that
    // should be searching but is not running gets started again by isConnected().
    std::atomic<bool> searchWanted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LpNet)
};
