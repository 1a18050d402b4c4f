#include "LpNet.h"

#include "DatagramSocket.h"
#include "DiscoveryReply.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr int frameSize = 6;

void appendFrame (std::vector<unsigned char>& out, unsigned char code, unsigned short first, unsigned short second)
{
    const unsigned char frame[frameSize] = { 0xff,
        code,
        (unsigned char) ((first >> 7) & 0x7f),
        (unsigned char) (first & 0x7f),
        (unsigned char) ((second >> 7) & 0x7f),
        (unsigned char) (second & 0x7f) };

    out.insert (out.end(), frame, frame + frameSize);
}

ReplyParser::Kind parserKind (const LpNet::Query& query) noexcept
{
    return query.kind == LpNet::Query::Kind::page ? ReplyParser::Kind::page : ReplyParser::Kind::recall;
}

using BusyClock = std::chrono::steady_clock;

// Time from a to b on the wrapping millisecond counter.
int elapsedBetween (juce::uint32 a, juce::uint32 b) noexcept
{
    return (int) (b - a);
}
} // namespace

// A caller of getPage() or getRecall(), waiting for the thread to answer.
struct LpNet::BlockingCall
{
    juce::WaitableEvent done;
    std::atomic<bool> answered { false }; // set with the reply, so a caller can watch without sleeping
    Reply reply;
};

// The fixed host's lookup, run by a helper thread. Shared with that thread, so
// the link can stop, or be deleted, while a name service keeps it waiting.
// Standard types only: a helper still blocked when the process ends must not
// count as a leak.
struct LpNet::HostLookup
{
    std::mutex lock;
    std::condition_variable changed; // an answer came, or the link was told to stop
    bool running = false;
    std::optional<std::vector<juce::String>> answer;
};

//==============================================================================
LpNet::LpNet()
    : LpNet (Hooks {})
{
}

LpNet::LpNet (Hooks hooks)
    : juce::Thread ("LP Net Thread"),
      threadStarter (std::move (hooks.startThread)),
      lookup (std::make_shared<HostLookup>())
{
    addListener (this);
    startLinkThread();
}

LpNet::LpNet (juce::String host, int port, Hooks hooks)
    : juce::Thread ("LP Net Thread"),
      usesFixedAddress (true),
      fixedHost (std::move (host)),
      fixedPort (port),
      resolver (hooks.resolver != nullptr ? std::move (hooks.resolver) : std::make_shared<HostResolver>()),
      threadStarter (std::move (hooks.startThread)),
      lookup (std::make_shared<HostLookup>())
{
    addListener (this);
    setAddressTried ({});
    startLinkThread();
}

LpNet::LpNet (std::unique_ptr<StreamingSocket> standingConnection)
    : juce::Thread ("LP Net Thread"),
      searches (false),
      lookup (std::make_shared<HostLookup>())
{
    addListener (this);
    adoptConnection (std::move (standingConnection));
}

void LpNet::adoptConnection (std::unique_ptr<StreamingSocket> standingConnection)
{
    jassert (! searches);

    const bool usable = standingConnection != nullptr && standingConnection->isConnected();

    // A connection still being served fails first; once it is down, the
    // thread only waits for the next one, so handing it over costs no restart.
    if (connected || ! usable)
        stopLinkThread();

    if (! usable)
        return;

    {
        const juce::ScopedLock sl (connectionLock);
        adoptedConnection = std::move (standingConnection);

        // Up from here on, so a query made at once is queued for the thread, not refused.
        connected = true;
    }

    threadWanted = true;

    if (isThreadRunning())
    {
        notify();
        return;
    }

    if (! launchThread())
    {
        // No thread to serve it: down again, and nothing can have been queued yet on this thread.
        {
            const juce::ScopedLock sl (connectionLock);
            adoptedConnection.reset();
        }

        std::vector<PendingQuery> none;
        withdrawConnection (none);
    }
}

LpNet::~LpNet()
{
    stopLinkThread();
    removeListener (this);
    cancelPendingUpdate();

    const juce::ScopedLock sl (connectionLock);
    adoptedConnection.reset();
    consoleAddress.reset();
}

void LpNet::connect()
{
    if (! searches)
        return;

    // A thread that is searching is left alone; one that serves a connection drops it and searches anew.
    if (isThreadRunning() && ! threadShouldExit() && ! connected)
        return;

    stopLinkThread();
    startLinkThread();
}

void LpNet::disconnect (bool restartSearch)
{
    stopLinkThread();

    if (restartSearch)
        startLinkThread();
}

bool LpNet::isConnected()
{
    if (connected)
        return true;

    // A thread that could not be started is started here. Only a thread that
    // was never running qualifies: this thread never ends by itself while it is
    // wanted, so no restart can race with a connection being made.
    if (threadWanted && searches && ! isThreadRunning())
        launchThread();

    return false;
}

juce::String LpNet::getConsoleDescription()
{
    const juce::ScopedLock sl (connectionLock);
    return connected ? describeConsole() : juce::String();
}

juce::String LpNet::getSearchTarget() const
{
    const juce::ScopedLock sl (connectionLock);
    return searchTarget;
}

juce::String LpNet::describeConsole() const
{
    return describe (consoleHost, consolePort);
}

juce::String LpNet::describe (const juce::String& host, int port)
{
    // A numeric IPv6 address takes brackets, so the port stays readable.
    return (host.containsChar (':') ? "[" + host + "]" : host) + ":" + juce::String (port);
}

void LpNet::setListener (Listener* newListener)
{
    {
        const juce::ScopedLock sl (connectionLock);
        listener = newListener;
        events.clear();

        Event now;
        now.isConnectionChange = true;
        now.connected = connected;
        now.console = connected ? describeConsole() : juce::String();
        post (std::move (now));
    }

    announce();
}

void LpNet::startLinkThread()
{
    threadWanted = true;
    launchThread();
}

bool LpNet::launchThread()
{
    return threadStarter != nullptr ? threadStarter (*this) : startThread();
}

void LpNet::stopLinkThread()
{
    threadWanted = false;

    // The exit signal wakes a thread waiting on its connection (exitSignalSent).
    stopThread (-1);
}

void LpNet::exitSignalSent()
{
    wakeUp.notify();

    // Taken and let go first, so a link thread about to wait for a lookup cannot miss the stop.
    {
        const std::lock_guard<std::mutex> sl (lookup->lock);
    }

    lookup->changed.notify_all();
}

//==============================================================================
bool LpNet::setGM (int level) { return sendCommand (0x00, (unsigned short) level, 0); }
bool LpNet::fadeGM (int rate) { return sendCommand (0x01, lookupTime (rate), 0); }
bool LpNet::activeStop() { return sendCommand (0x03, 0, 0); }
bool LpNet::activeReverse() { return sendCommand (0x03, 0, 1); }
bool LpNet::activeBally() { return sendCommand (0x03, 0, 2); }
bool LpNet::activeForward() { return sendCommand (0x03, 0, 3); }
bool LpNet::activeStep() { return sendCommand (0x03, 0, 4); }
bool LpNet::activeTap() { return sendCommand (0x0f, 0, 0); }
bool LpNet::doRecall (int recall) { return sendCommand (0x14, (unsigned short) recall, 0); }
bool LpNet::setPage (int page) { return sendCommand (0x12, (unsigned short) page, 0); }

unsigned short LpNet::lookupTime (int rate)
{
    const int magnitude = (rate == 1 || rate == -1) ? 1 : (rate == 2 || rate == -2) ? 2
                                                                                    : 3;
    return (unsigned short) (rate < 0 ? -magnitude : magnitude);
}

bool LpNet::sendCommand (unsigned char code, unsigned short first, unsigned short second)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (! connected)
            return false;

        appendFrame (queuedFrames, code, first, second);
    }

    wakeUp.notify();
    return true;
}

void LpNet::sendQueries (const std::vector<Query>& queries, juce::uint32 tag)
{
    queueQueries (queries, tag, nullptr);
}

void LpNet::queueQueries (const std::vector<Query>& queries, juce::uint32 tag, BlockingCall* call)
{
    bool refused = false;

    {
        const juce::ScopedLock sl (connectionLock);

        if (! connected)
        {
            // Refused at once, but answered all the same, as a caller counts on.
            for (const auto& query : queries)
            {
                PendingQuery pending { query, tag, call, 0 };
                finish (pending, {});
            }

            refused = true;
        }
        else
        {
            for (const auto& query : queries)
            {
                if (query.kind == Query::Kind::page)
                    appendFrame (queuedFrames, ReplyParser::pageCode, 0, 0);
                else
                    appendFrame (queuedFrames, ReplyParser::recallCode, (unsigned short) query.recall, 0);

                queuedQueries.push_back ({ query, tag, call, 0 });
            }
        }
    }

    if (refused)
        announce();
    else
        wakeUp.notify();
}

bool LpNet::ask (const Query& query, BlockingCall& call)
{
    queueQueries ({ query }, 0, &call);

    const auto giveUpAt = BusyClock::now() + std::chrono::microseconds (busyWaitMicroseconds);

    while (! call.answered.load (std::memory_order_acquire) && BusyClock::now() < giveUpAt)
        std::this_thread::yield();

    call.done.wait (-1);
    return call.reply.ok;
}

bool LpNet::getPage (int* page)
{
    BlockingCall call;

    if (! ask (Query::page(), call))
        return false;

    if (page != nullptr)
        *page = call.reply.page;

    return true;
}

bool LpNet::getRecall (int recall, RecallInfo& info)
{
    BlockingCall call;
    const bool ok = ask (Query::recallNumber (recall), call);

    if (call.reply.stateRead)
        info = call.reply.info;

    return ok;
}

// Under connectionLock.
void LpNet::finish (PendingQuery& pending, Reply reply)
{
    reply.query = pending.query;
    reply.tag = pending.tag;

    if (pending.call != nullptr)
    {
        pending.call->reply = std::move (reply);
        pending.call->answered.store (true, std::memory_order_release);
        pending.call->done.signal();
        return;
    }

    Event event;
    event.reply = std::move (reply);
    post (std::move (event));
}

// Under connectionLock; announce() once the lock is let go.
void LpNet::post (Event event)
{
    if (listener.load() == nullptr)
        return;

    events.push_back (std::move (event));
    eventsToAnnounce = true;
}

// Outside connectionLock, so the message thread never wakes only to wait for it.
// True when the message thread was told of events.
bool LpNet::announce()
{
    if (! eventsToAnnounce.exchange (false))
        return false;

    triggerAsyncUpdate();
    return true;
}

void LpNet::handleAsyncUpdate()
{
    std::vector<Event> arrived;

    {
        const juce::ScopedLock sl (connectionLock);
        arrived.swap (events);
    }

    auto* const target = listener.load();

    // The listener may set another listener (or none) from a callback; what
    // was meant for it is then dropped, as setListener() drops the rest.
    for (const auto& event : arrived)
    {
        if (target == nullptr || listener.load() != target)
            return;

        if (event.isConnectionChange)
            target->linkConnectionChanged (event.connected, event.console);
        else
            target->linkReplied (event.reply);
    }
}

//==============================================================================
void LpNet::run()
{
    if (! searches)
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<StreamingSocket> socket;

            {
                const juce::ScopedLock sl (connectionLock);
                socket = std::move (adoptedConnection);
            }

            if (socket == nullptr)
            {
                wait (-1); // for adoptConnection() or a stop request
                continue;
            }

            publishConnection();
            serve (*socket);
        }

        // Stopped with a connection handed over but never served: it goes down unused.
        if (connected)
        {
            {
                const juce::ScopedLock sl (connectionLock);
                adoptedConnection.reset();
            }

            std::vector<PendingQuery> unanswered;
            withdrawConnection (unanswered);
        }

        return;
    }

    while (! threadShouldExit())
    {
        auto socket = findConsole();

        if (socket == nullptr)
            return;

        publishConnection();
        serve (*socket);
        setAddressTried ({});
    }
}

void LpNet::publishConnection()
{
    {
        const juce::ScopedLock sl (connectionLock);
        connected = true;

        Event event;
        event.isConnectionChange = true;
        event.connected = true;
        event.console = describeConsole();
        post (std::move (event));
    }

    announce();
}

void LpNet::withdrawConnection (std::vector<PendingQuery>& unanswered, const Reply* firstReply)
{
    {
        // In one go: a caller that sees the link down finds nothing of it left to fail.
        const juce::ScopedLock sl (connectionLock);
        connected = false;
        queuedFrames.clear();

        unanswered.insert (unanswered.end(), queuedQueries.begin(), queuedQueries.end());
        queuedQueries.clear();

        for (size_t i = 0; i < unanswered.size(); ++i)
            finish (unanswered[i], i == 0 && firstReply != nullptr ? *firstReply : Reply());

        Event event;
        event.isConnectionChange = true;
        post (std::move (event));
    }

    announce();
}

// The first moments after some work are watched without sleeping
// (busyWaitMicroseconds); nothing if nothing happened in them.
std::optional<StreamingSocket::Activity> LpNet::waitBriefly (StreamingSocket& socket, bool forReading, bool forWriting, int timeoutMs, std::chrono::steady_clock::time_point lastWorkAt)
{
    if (timeoutMs == 0 || wakeUp.getHandle() == Socket::invalidHandle)
        return {};

    const auto sleepAt = lastWorkAt + std::chrono::microseconds (busyWaitMicroseconds);

    while (BusyClock::now() < sleepAt)
    {
        const auto activity = socket.waitForActivity (forReading, forWriting, wakeUp.getHandle(), 0);

        if (activity.failed || activity.readable || activity.writable || activity.woken)
            return activity;
    }

    return {};
}

void LpNet::serve (StreamingSocket& socket)
{
    std::vector<unsigned char> unsent;
    std::deque<PendingQuery> awaited;
    std::vector<std::pair<PendingQuery, Reply>> answered;

    // Bytes read but not yet taken by a reply; bytes that came with no query
    // waiting stay here (or in the socket) for the next reply to read, as that
    // reply's own bytes would.
    unsigned char buffer[replyBufferSize];
    size_t bufferStart = 0, bufferEnd = 0;

    std::optional<ReplyParser> parser;
    juce::uint32 replyStart = 0; // when the first reply awaited began to be due
    juce::uint32 lastProgress = 0; // ... and when it last received a byte
    std::optional<juce::uint32> previousReplyEnd; // once a reply has ended on this connection
    bool unaskedBytesWait = false; // the console sent bytes that no query asked for

    bool failed = false;
    bool woken = true; // the wake-up handle may hold notifications from before
    auto lastWorkAt = BusyClock::now();

    const auto handOver = [&]
    {
        if (answered.empty())
            return;

        {
            const juce::ScopedLock sl (connectionLock);

            for (auto& [pending, reply] : answered)
                finish (pending, std::move (reply));
        }

        answered.clear();

        // The message thread is woken for these: watching on would take the
        // processor it needs, on a machine with two.
        if (announce())
            lastWorkAt = {};
    };

    const auto startNextReply = [&]
    {
        if (awaited.empty())
            return;

        parser.emplace (parserKind (awaited.front().query));
        const auto leftAt = awaited.front().leftAt;
        replyStart = previousReplyEnd && elapsedBetween (leftAt, *previousReplyEnd) > 0 ? *previousReplyEnd : leftAt;
        lastProgress = replyStart;
    };

    while (! failed && ! threadShouldExit())
    {
        if (woken)
            wakeUp.clear();

        auto now = juce::Time::getMillisecondCounter();

        {
            const juce::ScopedLock sl (connectionLock);
            unsent.insert (unsent.end(), queuedFrames.begin(), queuedFrames.end());
            queuedFrames.clear();

            for (auto& pending : queuedQueries)
            {
                pending.leftAt = now;
                awaited.push_back (pending);
            }

            queuedQueries.clear();
        }

        if (! parser && ! awaited.empty())
            startNextReply();

        if (! unsent.empty())
        {
            const int written = socket.writeAvailable (unsent.data(), (int) unsent.size());

            if (written < 0)
                break;

            unsent.erase (unsent.begin(), unsent.begin() + written);

            if (unsent.size() > maxUnsentBytes)
                break;
        }

        // Replies out of what has been read already; they are handed on
        // together once the last one awaited is in, or before the thread sleeps.
        while (parser && bufferStart < bufferEnd)
        {
            bufferStart += parser->feed (buffer + bufferStart, bufferEnd - bufferStart);
            lastProgress = now;

            if (parser->getStatus() == ReplyParser::Status::needsMore)
                break;

            if (parser->getStatus() == ReplyParser::Status::broken)
            {
                failed = true;
                break;
            }

            Reply reply;
            reply.ok = true;
            reply.page = parser->getPage();
            reply.stateRead = parser->hasState();
            reply.info.active = parser->isActive();
            reply.info.name = parser->getName();

            answered.emplace_back (awaited.front(), std::move (reply));
            awaited.pop_front();
            parser.reset();
            previousReplyEnd = now;
            startNextReply();
        }

        if (failed)
            break;

        if (awaited.empty())
            handOver();

        if (bufferStart == bufferEnd)
            bufferStart = bufferEnd = 0;

        // With nothing asked, the socket is watched only for the console closing
        // it; bytes it sends unasked are left for the next reply to read.
        const bool waitingForReply = parser.has_value();
        const bool watchSocket = waitingForReply ? bufferEnd < (size_t) replyBufferSize
                                                 : bufferEnd == 0 && ! unaskedBytesWait;

        int timeoutMs = -1;

        if (waitingForReply)
        {
            const auto byteDeadline = lastProgress + (juce::uint32) replyByteTimeoutMs;
            const auto wholeDeadline = replyStart + (juce::uint32) wholeReplyTimeoutMs;
            const auto deadline = elapsedBetween (byteDeadline, wholeDeadline) < 0 ? wholeDeadline : byteDeadline;
            timeoutMs = elapsedBetween (now, deadline);

            if (timeoutMs <= 0)
                break; // the console is too slow, or silent
        }

        // Without a wake-up handle, a caller's work is picked up at the next look.
        if (wakeUp.getHandle() == Socket::invalidHandle && (timeoutMs < 0 || timeoutMs > fallbackLookMs))
            timeoutMs = fallbackLookMs;

        auto activity = waitBriefly (socket, watchSocket, ! unsent.empty(), timeoutMs, lastWorkAt);

        if (! activity)
        {
            handOver();
            activity = socket.waitForActivity (watchSocket, ! unsent.empty(), wakeUp.getHandle(), timeoutMs);
        }

        woken = activity->woken;

        if (activity->woken || activity->readable)
            lastWorkAt = BusyClock::now();

        if (activity->failed)
            break;

        if (! activity->readable)
            continue; // woken, writable, or timed out: the next pass sees which

        if (waitingForReply)
        {
            const int received = socket.readAvailable (buffer + bufferEnd, replyBufferSize - (int) bufferEnd);

            if (received < 0)
                break;

            bufferEnd += (size_t) received;
            unaskedBytesWait = false;
            continue;
        }

        const int waiting = socket.peek();

        if (waiting < 0)
            break; // closed by the console, or reset

        unaskedBytesWait = waiting > 0;
    }

    handOver();

    // Closed first, so the console sees the end before anyone hears of the failure.
    socket.close();

    // A recall reply that broke off after its state byte hands on what came.
    Reply partial;
    const bool brokeOffInName = parser && parser->hasState() && ! awaited.empty();

    if (brokeOffInName)
    {
        partial.stateRead = true;
        partial.info.active = parser->isActive();
        partial.info.name = parser->getName();
    }

    std::vector<PendingQuery> unanswered (awaited.begin(), awaited.end());
    withdrawConnection (unanswered, brokeOffInName ? &partial : nullptr);
}

//==============================================================================
std::unique_ptr<StreamingSocket> LpNet::findConsole()
{
    std::vector<unsigned char> buffer ((size_t) receiveBufferSize);

    while (! threadShouldExit())
    {
        // A plain sleep: a stop request does not cut it short.
        juce::Thread::sleep (searchPauseMs);

        if (usesFixedAddress)
        {
            if (threadShouldExit())
                return nullptr;

            if (auto socket = connectToFixedAddress())
                return socket;

            continue;
        }

        juce::Array<IpAddress> addresses;
        IpAddress::findAllIpAddresses (addresses);
        std::set<juce::uint64> consolesTried;

        for (const auto& address : addresses)
        {
            if (threadShouldExit())
                return nullptr;

            std::unique_ptr<StreamingSocket> found;
            const auto result = pollInterface (address, buffer.data(), receiveBufferSize, consolesTried, found);

            if (result == PollResult::connected)
                return found;

            if (result == PollResult::stopRequested)
                return nullptr;
        }
    }

    return nullptr;
}

LpNet::PollResult LpNet::pollInterface (const IpAddress& localAddress, unsigned char* buffer, int bufferSize, std::set<juce::uint64>& consolesTried, std::unique_ptr<StreamingSocket>& found)
{
    // Bound to the interface's own address, the limited broadcast leaves through
    // that interface (Linux picks the device owning the source address).
    DatagramSocket socket (Socket::anyPort, true, true, localAddress);

    if (! socket.connect (IpAddress::broadcast, discoveryPort, consoleConnectTimeoutMs))
        return PollResult::nothingFound;

    const auto poll = DiscoveryReply::makePoll();

    if (socket.write (poll.data(), (int) poll.size()) <= 0)
        return PollResult::nothingFound;

    // A sender that keeps datagrams coming must not hold the search here for ever.
    // Only the waiting counts: time spent connecting moves the deadline on, so
    // replies queued behind an unreachable console are still read.
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) replyWindowMs;

    for (;;)
    {
        const auto remaining = (int) (deadline - juce::Time::getMillisecondCounter());

        if (remaining <= 0 || socket.waitUntilReady (true, juce::jmin (replyWaitMs, remaining)) != 1)
            return PollResult::nothingFound;

        const int received = socket.read (buffer, bufferSize, false);

        IpAddress address;
        int port = 0;

        // A loopback address named in a reply from another network can only point
        // at this machine, not at the console that answered: passed over.
        if (received > 0 && DiscoveryReply::parse (buffer, received, address, port)
            && ! (address.isLoopback() && ! localAddress.isLoopback())
            && consolesTried.insert (((juce::uint64) address.toUint32() << 16) | (juce::uint64) port).second)
        {
            const auto attemptStart = juce::Time::getMillisecondCounter();

            found = connectToConsole (address.toString(), port, address.toString(), std::make_unique<IpAddress> (address));

            if (found != nullptr)
                return PollResult::connected;

            deadline += juce::Time::getMillisecondCounter() - attemptStart;
        }

        if (threadShouldExit())
            return PollResult::stopRequested;
    }
}

std::unique_ptr<StreamingSocket> LpNet::connectToFixedAddress()
{
    setAddressTried ({});
    const auto addresses = lookUpFixedHost();

    if (! addresses)
        return nullptr;

    // A name with an IPv6 address first (localhost) still reaches a console that listens on IPv4.
    for (const auto& address : *addresses)
    {
        if (threadShouldExit())
            break;

        setAddressTried (address);

        if (auto socket = connectToConsole (address, fixedPort, fixedHost, nullptr))
            return socket;
    }

    setAddressTried ({});
    return nullptr;
}

// The addresses, empty when the lookup failed; nothing when a stop came first.
std::optional<std::vector<juce::String>> LpNet::lookUpFixedHost()
{
    std::unique_lock<std::mutex> sl (lookup->lock);

    // A lookup left running by a stop is waited for, and its answer taken, by
    // the next pass rather than started again: a name service that never
    // answers costs one thread per link at most.
    if (! lookup->running && ! lookup->answer)
    {
        try
        {
            std::thread ([shared = lookup, resolve = resolver, host = fixedHost]
                {
                    auto addresses = resolve->resolve (host);

                    const std::lock_guard<std::mutex> answerLock (shared->lock);
                    shared->answer = std::move (addresses);
                    shared->running = false;
                    shared->changed.notify_all(); })
                .detach();
        }
        catch (const std::system_error&)
        {
            return std::vector<juce::String>(); // no thread for it: this pass fails, the next tries again
        }

        lookup->running = true;
    }

    lookup->changed.wait (sl, [this]
        { return lookup->answer.has_value() || threadShouldExit(); });

    if (! lookup->answer)
        return std::nullopt;

    auto addresses = std::move (*lookup->answer);
    lookup->answer.reset();
    return addresses;
}

void LpNet::setAddressTried (const juce::String& address)
{
    if (! usesFixedAddress)
        return;

    auto target = describe (fixedHost, fixedPort);

    if (address.isNotEmpty() && address != fixedHost)
        target << " (" << address << ")";

    const juce::ScopedLock sl (connectionLock);
    searchTarget = target;
}

std::unique_ptr<StreamingSocket> LpNet::connectToConsole (const juce::String& address, int port, const juce::String& shownAs, std::unique_ptr<IpAddress> consoleIp)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (consoleIp != nullptr)
            consoleAddress = std::move (consoleIp);

        consolePort = (unsigned short) port;
    }

    auto socket = std::make_unique<StreamingSocket>();

    if (! socket->connectToAddress (address, port, consoleConnectTimeoutMs, [this]
            { return threadShouldExit(); }))
        return nullptr;

    const juce::ScopedLock sl (connectionLock);
    consoleHost = shownAs;
    return socket;
}
