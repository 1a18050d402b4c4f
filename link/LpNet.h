#pragma once

#include "ConsoleProtocol.h"
#include "ConsoleRoster.h"
#include "ConsoleSearch.h"
#include "ConsoleSurvey.h"
#include "HostResolver.h"
#include "LinkPump.h"
#include "RetryPause.h"
#include "StreamingSocket.h"
#include "WakePipe.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The one link to the lighting console.

    Owns the "LP Net Thread", which finds a console through its ConsoleSearch
    (by UDP broadcast on every local IPv4 interface, or at a fixed address),
    then owns the TCP connection it opens: every write and read on that
    connection happens on this thread, through a LinkPump. Any failure on the
    connection closes it and sends the thread back to searching, so the link
    heals itself; a console that fails soon after every connection is tried
    again after a growing pause (getRetryNote()).

    Callers hand it work and never wait for the network: a command is queued
    and written within moments, even while replies are still due; queries go
    out back to back and their replies are read in order, each reply byte
    within 1000 ms and each whole reply within 2000 ms of the later of its own
    frame leaving and the end of the reply before it. Replies to sendQueries()
    and every change of the connection reach the Listener on the message
    thread, in the order they happened.

    A standing round (setStandingRound()) is sent by the thread itself at its
    pace while connected, and reaches the Listener only when it read
    something new, so a still console costs the message thread nothing.

    getPage() and getRecall() are blocking forms of the queries, for tools and
    tests; an application calls them from no thread that must stay responsive.
    Commands and queries made while no console is connected fail at once.
*/
class LpNet final : public juce::Thread,
                    private juce::Thread::Listener,
                    private juce::AsyncUpdater,
                    private juce::Timer
{
public:
    /** The state and name of one recall, filled by getRecall(). */
    using RecallInfo = ConsoleProtocol::RecallInfo;

    /** One question for the console. */
    using Query = ConsoleProtocol::Query;

    /** The answer to one Query, or its failure. */
    struct Reply
    {
        Query query;
        juce::uint32 tag = 0; // as given to sendQueries()
        bool ok = false;
        int page = -1; // a page reply's page, 0 to 65535
        bool stateRead = false; // a recall reply got as far as its state byte
        RecallInfo info; // a recall reply's state and the name bytes that arrived

        bool operator== (const Reply& other) const noexcept
        {
            return query == other.query && tag == other.tag && ok == other.ok && page == other.page
                   && stateRead == other.stateRead && info == other.info;
        }

        bool operator!= (const Reply& other) const noexcept { return ! operator== (other); }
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

        /** A standing round (setStandingRound()) read something other than the
            last one reported: every reply, in the order of its queries. */
        virtual void linkRoundRead (juce::uint32 tag, const std::vector<Reply>& replies) { juce::ignoreUnused (tag, replies); }
    };

    /** What the link reaches the system through; a test puts fakes in their place. */
    struct Hooks
    {
        /** Looks up a fixed host's addresses; null means the system's (HostResolver itself). */
        std::shared_ptr<HostResolver> resolver;

        /** Starts the link thread and tells whether it runs; null means juce::Thread::startThread(). */
        std::function<bool (juce::Thread&)> startThread;

        /** The millisecond counter that paces the standing round; null means
            juce::Time::getMillisecondCounter(). The link thread looks at a
            clock of its caller's own at least every fallbackLookMs. */
        std::function<juce::uint32()> roundClock;
    };

    /** UDP port the console listens on for polls. */
    static constexpr int discoveryPort = ConsoleProtocol::discoveryPort;

    /** Longest recall name kept; a longer one arrives cut, ending in an ellipsis. */
    static constexpr int maxNameLength = ConsoleProtocol::maxNameLength;

    /** Longest wait for one reply byte. */
    static constexpr int replyByteTimeoutMs = LinkPump::replyByteTimeoutMs;

    /** Longest wait for a whole reply, from the later of its frame leaving and the end of the reply before it. */
    static constexpr int wholeReplyTimeoutMs = LinkPump::wholeReplyTimeoutMs;

    /** Longest wait for a console to accept the TCP connection. */
    static constexpr int consoleConnectTimeoutMs = ConsoleSearch::consoleConnectTimeoutMs;

    /** Wait for a reply to the poll on one interface before the search polls the next. */
    static constexpr int replyWaitMs = ConsoleSearch::replyWaitMs;

    /** Pause at the start of each search pass, before its first poll. */
    static constexpr int searchPauseMs = RetryPause::shortestMs;

    /** Starts the discovery thread at once; it searches for a console by broadcast.
        Should the thread not start, the link tries again every searchPauseMs
        from the message thread. */
    LpNet();

    /** As LpNet(), through the given hooks. */
    explicit LpNet (Hooks hooks);

    /**
        Starts the thread at once, but for a console at a known address: the
        search sends no poll (only a survey asked for with setSurveying() does).
        Each pass pauses as a search does, then looks host (a name
        or a numeric address) up through the hooks' resolver and tries each
        address it gives, in its order, with the same time-out each, until one
        accepts. The lookup runs on a helper thread: a stop request ends the
        wait for it at once, and a lookup left running is taken up by the next
        pass rather than started again. After any failure the link heals by
        looking up and connecting again. Even an empty or unresolvable host
        never leads to a search by broadcast. A console chosen with
        chooseConsole() takes the place of host while it is chosen.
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

    /** True while a console connection stands. */
    bool isConnected() const noexcept;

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

    /**
        While the link pauses before trying again a console that failed soon
        after it connected, what went wrong and when the next try is, for
        example "192.0.2.7:3032 sent a reply that does not match its question
        at 21:04:07; next try at 21:04:09". Empty otherwise; safe from any
        thread.
    */
    juce::String getRetryNote() const;

    /**
        The consoles that answered polls lately, in the order first seen, and
        the chosen one even when it no longer answers; safe from any thread.
        The search records them as it polls, and so does the survey while
        setSurveying() is on.
    */
    std::vector<ConsoleRoster::Entry> getConsoles() const { return roster.getEntries(); }

    /** How many consoles answer now (see getConsoles()). */
    int countAnsweringConsoles() const { return roster.countAnswering(); }

    /** The local addresses polled last, for saying where nothing answered. */
    juce::Array<IpAddress> getPolledAddresses() const { return roster.getPolledAddresses(); }

    /**
        While on, every local interface is polled every
        ConsoleSurvey::intervalMs on a thread of its own, even while connected,
        so a list on screen shows every console that answers. Never waits.
    */
    void setSurveying (bool shouldSurvey) { survey.setActive (shouldSurvey); }

    /**
        Keeps to console from now on: connects to it without polling and, after
        any drop, to it again; none goes back to the first console that answers
        (or to the fixed address). A connection to another console is dropped
        and the new choice tried at once. Not for a link over a standing
        connection.
    */
    void chooseConsole (std::optional<ConsoleRoster::Console> console);

    /** The console chosen with chooseConsole(), if any. */
    std::optional<ConsoleRoster::Console> getChosenConsole() const { return roster.getChoice(); }

    /** True while the survey runs (setSurveying()). */
    bool isSurveying() const noexcept { return survey.isActive(); }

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

    /**
        The round the link thread sends by itself while connected: queries go
        out back to back every paceMs (from the start of one round to the
        start of the next, and never while one is still awaited). Only a round
        whose replies differ from those of the last round reported reaches the
        Listener (linkRoundRead(), with tag), so a console that stands still
        wakes no one. With readAtOnce the new round goes out as soon as the
        one in flight is in, else at the pace; an empty one stops the rounds.
        A failed round is dropped: the connection goes down with it.
    */
    void setStandingRound (std::vector<Query> queries, int paceMs, juce::uint32 tag, bool readAtOnce = true);

    /**
        Sends the standing round as soon as none is in flight, after a command
        that may have changed what it reads: at once when no round is in
        flight, else right after it. While rounds keep being brought forward,
        one goes a quarter pace after the last at the soonest, so a burst of
        presses cannot flood the console.
    */
    void bringRoundForward();

    /** True while a standing round is on the wire or due now (by the round clock). */
    bool isRoundDueOrInFlight() const;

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

        Each pass of the ConsoleSearch comes after a pause, which a stop
        request cuts short: searchPauseMs, or after a failed connection the
        RetryPause, which grows while connections keep failing soon after
        they are made.

        While connected, the thread writes what callers queued, reads the
        replies in order and watches for the console closing the connection:
        bytes that no query asked for end it as a broken reply would.
    */
    void run() override;

private:
    struct BlockingCall;

    // A query on its way: queued by a caller, then awaited by the thread.
    struct PendingQuery
    {
        Query query;
        juce::uint32 tag = 0;
        BlockingCall* call = nullptr; // set for getPage() and getRecall(), which wait for it
        bool standing = false; // one of the standing round's, handed on with the whole round
        bool endsRound = false; // the standing round's last
        bool paced = false; // of a standing round sent at its pace, which no one waits for
    };

    // What the thread hands to the message thread.
    struct Event
    {
        bool isConnectionChange = false;
        bool connected = false;
        juce::String console;
        Reply reply;
        bool isRound = false;
        std::vector<Reply> round; // a standing round's replies, with reply.tag its tag
    };

    struct StandingRound
    {
        std::vector<Query> queries;
        juce::uint32 tag = 0;
        int paceMs = 0;
    };

    bool sendCommand (ConsoleProtocol::Code code, unsigned short first, unsigned short second);
    bool ask (const Query& query, BlockingCall& call);
    void queueQueries (const std::vector<Query>& queries, juce::uint32 tag, BlockingCall* call);

    std::unique_ptr<StreamingSocket> findConsole();
    bool pauseBeforeSearch();
    LinkPump::Failure serve (StreamingSocket& socket);
    void noteFailure (LinkPump::Failure failure, juce::uint32 connectedFor);
    std::optional<StreamingSocket::Activity> waitBriefly (StreamingSocket& socket, bool forWriting, int timeoutMs, std::chrono::steady_clock::time_point lastWorkAt);
    void publishConnection();
    void withdrawConnection (std::vector<PendingQuery>& unanswered, const Reply* firstReply = nullptr);
    void finish (PendingQuery& pending, Reply reply);
    void post (Event event);
    juce::uint32 roundClockNow() const;
    int msUntilRound() const;
    int startDueRound();
    bool announce();
    void startLinkThread();
    bool launchThread();
    void stopLinkThread();

    void exitSignalSent() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    static constexpr int replyBufferSize = 4096; // a wide round's replies in one read
    static constexpr int fallbackLookMs = 10;

    // Waking a sleeping thread costs about as much as a whole exchange on a
    // local link, so for this long after its last work the link thread, and a
    // blocking caller waiting for its reply, watch without sleeping: the next
    // exchange of a burst is then taken up at once.
    static constexpr int busyWaitMicroseconds = 100;

    ConsoleRoster roster;
    ConsoleSurvey survey { roster };

    // Null only for a link over a standing connection, which never searches.
    const std::unique_ptr<ConsoleSearch> search;

    const std::function<bool (juce::Thread&)> threadStarter;
    const std::function<juce::uint32()> roundClock;

    // Guards the members from here to `listener`; never held while waiting
    // for the network.
    mutable juce::CriticalSection connectionLock;
    juce::String consoleDescription; // "host:port" of the connection that stands or stood last
    juce::String retryNote; // see getRetryNote()
    juce::uint32 nextTryAt = 0; // millisecond counter: when the pause before the next pass ends
    int nextPauseMs = searchPauseMs; // the pause before the next pass
    RetryPause retryPause;
    bool afterFailure = false; // the next pause follows a failed connection: retryNote holds
    std::unique_ptr<StreamingSocket> adoptedConnection; // a standing connection not yet taken by the thread
    std::vector<unsigned char> queuedFrames; // written by the thread in one go
    std::vector<PendingQuery> queuedQueries; // their frames are in queuedFrames
    std::vector<Event> events; // for the message thread
    StandingRound standingRound;
    bool standingRoundChanged = false; // a new standing round waits to go at once
    bool roundWanted = false; // bringRoundForward() was called since the last round started
    bool roundInFlight = false; // a standing round's replies are still due
    bool lastRoundBroughtForward = false; // the last round went before its pace, for a command
    std::optional<juce::uint32> roundStartedAt; // by the round clock; none since the connection came up
    std::atomic<Listener*> listener { nullptr }; // written under the lock, read without it too
    std::atomic<bool> eventsToAnnounce { false };

    // True exactly while the thread serves a connection; written under connectionLock.
    std::atomic<bool> connected { false };

    // True from a start of the thread until disconnect (false): a thread that
    // should be running but could not be started is started by the timer.
    std::atomic<bool> threadWanted { false };

    WakePipe wakeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LpNet)
};
