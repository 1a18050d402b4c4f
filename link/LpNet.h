#pragma once

#include "HostResolver.h"
#include "IpAddress.h"
#include "ReplyParser.h"
#include "StreamingSocket.h"
#include "WakePipe.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/**
    The one link to the lighting console.

    Owns the "LP Net Thread", which finds a console (by UDP broadcast on every
    local IPv4 interface, or at a fixed address), then owns the TCP connection
    it opens: every write and read on that connection happens on this thread.
    Any failure on the connection closes it and sends the thread back to
    searching, so the link heals itself.

    Callers hand it work and never wait for the network: a command is queued
    and written within moments, even while replies are still due; queries go
    out back to back and their replies are read in order, each reply byte
    within 1000 ms and each whole reply within 2000 ms of the later of its own
    frame leaving and the end of the reply before it. Replies to sendQueries()
    and every change of the connection reach the Listener on the message
    thread, in the order they happened.

    getPage() and getRecall() are blocking forms of the queries, for tools and
    tests; an application calls them from no thread that must stay responsive.
    Commands and queries made while no console is connected fail at once.
*/
class LpNet final : public juce::Thread,
                    private juce::Thread::Listener,
                    private juce::AsyncUpdater
{
public:
    /** The state and name of one recall, filled by getRecall(). */
    struct RecallInfo
    {
        bool active = false;
        juce::String name;
    };

    /** One question for the console. */
    struct Query
    {
        enum class Kind
        {
            page,
            recall
        };

        Kind kind = Kind::page;
        int recall = 0; // for Kind::recall: zero-based

        static Query page() noexcept { return {}; }
        static Query recallNumber (int number) noexcept { return { Kind::recall, number }; }
    };

    /** The answer to one Query, or its failure. */
    struct Reply
    {
        Query query;
        juce::uint32 tag = 0; // as given to sendQueries()
        bool ok = false;
        int page = -1; // a page reply's page, 0 to 65535
        bool stateRead = false; // a recall reply got as far as its state byte
        RecallInfo info; // a recall reply's state and the name bytes that arrived
    };

    /** Hears the link on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The connection came up (console: "address:port") or went down (console empty). */
        virtual void linkConnectionChanged (bool isConnected, const juce::String& console) = 0;

        /** A reply to sendQueries() arrived or failed; replies come in the order asked. */
        virtual void linkReplied (const Reply& reply) = 0;
    };

    /** What the link reaches the system through; a test puts fakes in their place. */
    struct Hooks
    {
        /** Looks up a fixed host's addresses; null means the system's (HostResolver itself). */
        std::shared_ptr<HostResolver> resolver;

        /** Starts the link thread and tells whether it runs; null means juce::Thread::startThread(). */
        std::function<bool (juce::Thread&)> startThread;
    };

    /** UDP port the console listens on for polls. */
    static constexpr int discoveryPort = 6454;

    /** Longest recall name accepted; a longer one is treated as a broken reply. */
    static constexpr int maxNameLength = ReplyParser::maxNameLength;

    /** Longest wait for one reply byte. */
    static constexpr int replyByteTimeoutMs = 1000;

    /** Longest wait for a whole reply, from the later of its frame leaving and the end of the reply before it. */
    static constexpr int wholeReplyTimeoutMs = 2000;

    /** Longest wait for a console to accept the TCP connection. */
    static constexpr int consoleConnectTimeoutMs = 3000;

    /** Pause at the start of each search pass, before its first poll. */
    static constexpr int searchPauseMs = 500;

    /** Wait for a reply to the poll on one interface before the search polls the next. */
    static constexpr int replyWaitMs = 250;

    /** Starts the discovery thread at once; it searches for a console by broadcast. */
    LpNet();

    /** As LpNet(), through the given hooks. */
    explicit LpNet (Hooks hooks);

    /**
        Starts the thread at once, but for a console at a known address: no poll
        is ever sent. Each pass pauses as a search does, then looks host (a name
        or a numeric address) up through the hooks' resolver and tries each
        address it gives, in its order, with the same time-out each, until one
        accepts. The lookup runs on a helper thread: a stop request ends the
        wait for it at once, and a lookup left running is taken up by the next
        pass rather than started again. After any failure the link heals by
        looking up and connecting again. Even an empty or unresolvable host
        never leads to a search by broadcast.
    */
    LpNet (juce::String host, int port, Hooks hooks = {});

    /**
        A link over a connection that already stands (see
        StreamingSocket::adopt()), for a console in the same process: the
        thread serves that connection alone and nothing ever polls, searches or
        reconnects. After a failure the link stays down until
        adoptConnection() hands it another.
    */
    explicit LpNet (std::unique_ptr<StreamingSocket> standingConnection);

    /** For a link made over a standing connection: replaces its connection (the old one fails first). */
    void adoptConnection (std::unique_ptr<StreamingSocket> standingConnection);

    /** Stops the discovery thread (waiting for it) and closes any connection. */
    ~LpNet() override;

    /** Starts a fresh search unless one is already running (or the link never searches). */
    void connect();

    /** The one Listener, or none; set on the message thread. It hears the
        present state of the connection at once (through the message loop). */
    void setListener (Listener* newListener);

    /**
        True while a console connection stands. Also starts the thread again if
        it should be running but could not be started.
    */
    bool isConnected();

    /** "address:port" of the connected console, as it was connected to; empty when none is. */
    juce::String getConsoleDescription();

    /**
        What the link is trying to reach, for showing while it is not connected;
        safe from any thread. Empty for a link that searches by broadcast or
        serves a standing connection. For a fixed address "HOST:PORT" (a
        numeric IPv6 host in brackets), followed by " (ADDRESS)" while a
        connection attempt to one of the addresses HOST resolved to runs, and
        while the connection it made stands; the address is left out when it is
        HOST itself. For example "desk.example.net:3032 (192.0.2.7)".
    */
    juce::String getSearchTarget() const;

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

    /**
        Queues the queries to go out back to back; each reply, or its failure,
        reaches the Listener with the tag. While no console is connected they
        fail at once (through the message loop as well).
    */
    void sendQueries (const std::vector<Query>& queries, juce::uint32 tag);

    /** Asks the console for its page (zero-based, 0 to 65535) and waits; on failure *page is left alone. */
    bool getPage (int* page);

    /**
        Asks the console for one recall's state and name and waits. A reply that
        breaks off after its state byte leaves that state and the name bytes
        that arrived in info; one that breaks off sooner leaves info alone.
    */
    bool getRecall (int recall, RecallInfo& info);

    /** Maps a fade rate to the wire value: +-1, +-2, otherwise +-3 (0 counts as positive). */
    static unsigned short lookupTime (int rate);

    /**
        The thread: finds a console, serves its connection until it fails,
        and searches again, until asked to stop.

        A search pass sleeps 500 ms, then polls every local IPv4 address in turn
        from a socket bound to it (so the broadcast leaves through that
        interface) and waits for replies, 250 ms at a time but no more than
        1000 ms of waiting per interface in all (time spent connecting does not
        count). Replies are taken in the order they arrive: the first that
        passes DiscoveryReply::parse() and accepts a TCP connection within
        3000 ms becomes the connection. A console already tried in this pass is
        not tried again, and a reply on a non-loopback interface that names a
        loopback address is passed over. A stop request is seen before each
        pass, before each interface, between datagrams and while a connection
        is being made. With a fixed console address the pass only looks the host
        up (a stop request ends the wait for the answer) and connects to one of
        its addresses.

        While connected, the thread writes what callers queued, reads the
        replies in order and watches for the console closing the connection.
    */
    void run() override;

private:
    enum class PollResult
    {
        nothingFound,
        connected,
        stopRequested
    };

    struct BlockingCall;
    struct HostLookup;

    // A query on its way: queued by a caller, then awaited by the thread.
    struct PendingQuery
    {
        Query query;
        juce::uint32 tag = 0;
        BlockingCall* call = nullptr; // set for getPage() and getRecall(), which wait for it
        juce::uint32 leftAt = 0; // millisecond counter: when the thread wrote its frame
    };

    // What the thread hands to the message thread.
    struct Event
    {
        bool isConnectionChange = false;
        bool connected = false;
        juce::String console;
        Reply reply;
    };

    bool sendCommand (unsigned char code, unsigned short first, unsigned short second);
    bool ask (const Query& query, BlockingCall& call);
    void queueQueries (const std::vector<Query>& queries, juce::uint32 tag, BlockingCall* call);

    std::unique_ptr<StreamingSocket> findConsole();
    std::unique_ptr<StreamingSocket> connectToFixedAddress();
    std::optional<std::vector<juce::String>> lookUpFixedHost();
    void setAddressTried (const juce::String& address);
    PollResult pollInterface (const IpAddress& localAddress, unsigned char* buffer, int bufferSize, std::set<juce::uint64>& consolesTried, std::unique_ptr<StreamingSocket>& found);
    std::unique_ptr<StreamingSocket> connectToConsole (const juce::String& address, int port, const juce::String& shownAs, std::unique_ptr<IpAddress> consoleIp);
    void serve (StreamingSocket& socket);
    std::optional<StreamingSocket::Activity> waitBriefly (StreamingSocket& socket, bool forReading, bool forWriting, int timeoutMs, std::chrono::steady_clock::time_point lastWorkAt);
    void publishConnection();
    void withdrawConnection (std::vector<PendingQuery>& unanswered, const Reply* firstReply = nullptr);
    void finish (PendingQuery& pending, Reply reply);
    void post (Event event);
    bool announce();
    void startLinkThread();
    bool launchThread();
    void stopLinkThread();

    void exitSignalSent() override;
    void handleAsyncUpdate() override;

    juce::String describeConsole() const;
    static juce::String describe (const juce::String& host, int port);

    static constexpr int replyWindowMs = 1000;
    static constexpr int receiveBufferSize = 1024;
    static constexpr int replyBufferSize = 4096; // a wide round's replies in one read
    static constexpr size_t maxUnsentBytes = 65536; // a console that takes no more for this long is gone
    static constexpr int fallbackLookMs = 10;

    // Waking a sleeping thread costs about as much as a whole exchange on a
    // local link, so for this long after its last work the link thread, and a
    // blocking caller waiting for its reply, watch without sleeping: the next
    // exchange of a burst is then taken up at once.
    static constexpr int busyWaitMicroseconds = 100;

    // Cleared only by the constructor over a standing connection.
    const bool searches = true;

    // Set only by the second constructor, which never searches by broadcast.
    const bool usesFixedAddress = false;
    const juce::String fixedHost;
    const int fixedPort = 0;

    const std::shared_ptr<HostResolver> resolver;
    const std::function<bool (juce::Thread&)> threadStarter;

    // Shared with the helper thread that runs a lookup, which may outlive the link.
    const std::shared_ptr<HostLookup> lookup;

    // Guards the members from here to `listener`; never held while waiting
    // for the network.
    mutable juce::CriticalSection connectionLock;
    std::unique_ptr<IpAddress> consoleAddress;
    unsigned short consolePort = 0;
    juce::String consoleHost; // the text the connection was made to
    juce::String searchTarget; // see getSearchTarget()
    std::unique_ptr<StreamingSocket> adoptedConnection; // a standing connection not yet taken by the thread
    std::vector<unsigned char> queuedFrames; // written by the thread in one go
    std::vector<PendingQuery> queuedQueries; // their frames are in queuedFrames
    std::vector<Event> events; // for the message thread
    std::atomic<Listener*> listener { nullptr }; // written under the lock, read without it too
    std::atomic<bool> eventsToAnnounce { false };

    // True exactly while the thread serves a connection; written under connectionLock.
    std::atomic<bool> connected { false };

    // True from a start of the thread until disconnect (false): a thread that
    // should be running but is not gets started again by isConnected().
    std::atomic<bool> threadWanted { false };

    WakePipe wakeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LpNet)
};
