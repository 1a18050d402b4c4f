#include "LpNet.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace
{
using BusyClock = std::chrono::steady_clock;

juce::String describeFailure (LinkPump::Failure failure)
{
    switch (failure)
    {
        case LinkPump::Failure::wrongReply:
            return "sent a reply that does not match its question";
        case LinkPump::Failure::unaskedBytes:
            return "sent bytes that nothing asked for";
        case LinkPump::Failure::silent:
            return "stopped answering for " + juce::String (LinkPump::replyByteTimeoutMs / 1000) + " s";
        case LinkPump::Failure::tooSlow:
            return "took over " + juce::String (LinkPump::wholeReplyTimeoutMs / 1000) + " s for one reply";
        case LinkPump::Failure::backedUp:
            return "stopped taking commands";
        case LinkPump::Failure::writeFailed:
            return "could not be written to";
        case LinkPump::Failure::closed:
        case LinkPump::Failure::none:
            break;
    }

    return "closed the connection";
}

juce::String clockTime (juce::Time time)
{
    return time.formatted ("%H:%M:%S");
}
} // namespace

// A caller of getPage() or getRecall(), waiting for the thread to answer.
struct LpNet::BlockingCall
{
    juce::WaitableEvent done;
    std::atomic<bool> answered { false }; // set with the reply, so a caller can watch without sleeping
    Reply reply;
};

//==============================================================================
LpNet::LpNet()
    : LpNet (Hooks {})
{
}

LpNet::LpNet (Hooks hooks)
    : juce::Thread ("LP Net Thread"),
      search (std::make_unique<ConsoleSearch> (&roster)),
      threadStarter (std::move (hooks.startThread)),
      roundClock (std::move (hooks.roundClock))
{
    addListener (this);
    startLinkThread();
}

LpNet::LpNet (juce::String host, int port, Hooks hooks)
    : juce::Thread ("LP Net Thread"),
      search (std::make_unique<ConsoleSearch> (std::move (host), port, std::move (hooks.resolver), &roster)),
      threadStarter (std::move (hooks.startThread)),
      roundClock (std::move (hooks.roundClock))
{
    addListener (this);
    startLinkThread();
}

LpNet::LpNet (std::unique_ptr<StreamingSocket> standingConnection)
    : juce::Thread ("LP Net Thread")
{
    addListener (this);
    adoptConnection (std::move (standingConnection));
}

void LpNet::adoptConnection (std::unique_ptr<StreamingSocket> standingConnection)
{
    jassert (search == nullptr);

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
}

void LpNet::connect()
{
    if (search == nullptr)
        return;

    // A thread that is searching is left alone; one that serves a connection drops it and searches anew.
    if (isThreadRunning() && ! threadShouldExit() && ! connected)
        return;

    stopLinkThread();
    startLinkThread();
}

void LpNet::chooseConsole (std::optional<ConsoleRoster::Console> console)
{
    if (search == nullptr)
        return;

    const auto before = roster.getChoice();
    roster.choose (console);

    // Already on the console chosen: nothing to drop.
    if (console && connected && getConsoleDescription() == console->describe())
        return;

    if (console == before && (console || isThreadRunning()))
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

bool LpNet::isConnected() const noexcept
{
    return connected;
}

juce::String LpNet::getConsoleDescription()
{
    const juce::ScopedLock sl (connectionLock);
    return connected ? consoleDescription : juce::String();
}

juce::String LpNet::getSearchTarget() const
{
    return search != nullptr ? search->getTarget() : juce::String();
}

juce::String LpNet::getRetryNote() const
{
    const juce::ScopedLock sl (connectionLock);
    const auto pauseLeft = (int) (nextTryAt - juce::Time::getMillisecondCounter());
    return connected || pauseLeft <= 0 ? juce::String() : retryNote;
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
        now.console = connected ? consoleDescription : juce::String();
        post (std::move (now));
    }

    announce();
}

void LpNet::startLinkThread()
{
    threadWanted = true;

    if (! launchThread())
        startTimer (searchPauseMs);
}

bool LpNet::launchThread()
{
    return threadStarter != nullptr ? threadStarter (*this) : startThread();
}

void LpNet::stopLinkThread()
{
    threadWanted = false;
    stopTimer();

    // The exit signal wakes a thread waiting on its connection or in its pause (exitSignalSent).
    stopThread (-1);

    // A pause cut short promises no next try; a search started anew begins with the shortest.
    const juce::ScopedLock sl (connectionLock);
    retryNote.clear();
    nextPauseMs = searchPauseMs;
    afterFailure = false;
}

// A thread that could not be started is tried again from here. Only a thread
// that was never running qualifies: this thread never ends by itself while it
// is wanted, so no restart can race with a connection being made.
void LpNet::timerCallback()
{
    if (threadWanted && search != nullptr && ! isThreadRunning() && ! launchThread())
        return;

    stopTimer();
}

void LpNet::exitSignalSent()
{
    wakeUp.notify();
    notify();

    if (search != nullptr)
        search->interrupt();
}

//==============================================================================
bool LpNet::setGM (int level) { return sendCommand (ConsoleProtocol::gmLevel, (unsigned short) level, 0); }
bool LpNet::fadeGM (int rate) { return sendCommand (ConsoleProtocol::gmFade, lookupTime (rate), 0); }
bool LpNet::activeStop() { return sendCommand (ConsoleProtocol::sequence, 0, (unsigned short) ConsoleProtocol::Motion::stop); }
bool LpNet::activeReverse() { return sendCommand (ConsoleProtocol::sequence, 0, (unsigned short) ConsoleProtocol::Motion::reverse); }
bool LpNet::activeBally() { return sendCommand (ConsoleProtocol::sequence, 0, (unsigned short) ConsoleProtocol::Motion::bally); }
bool LpNet::activeForward() { return sendCommand (ConsoleProtocol::sequence, 0, (unsigned short) ConsoleProtocol::Motion::forward); }
bool LpNet::activeStep() { return sendCommand (ConsoleProtocol::sequence, 0, (unsigned short) ConsoleProtocol::Motion::step); }
bool LpNet::activeTap() { return sendCommand (ConsoleProtocol::tap, 0, 0); }
bool LpNet::doRecall (int recall) { return sendCommand (ConsoleProtocol::recall, (unsigned short) recall, 0); }
bool LpNet::setPage (int page) { return sendCommand (ConsoleProtocol::pageSet, (unsigned short) page, 0); }

unsigned short LpNet::lookupTime (int rate)
{
    const int magnitude = (rate == 1 || rate == -1) ? 1 : (rate == 2 || rate == -2) ? 2
                                                                                    : 3;
    return (unsigned short) (rate < 0 ? -magnitude : magnitude);
}

bool LpNet::sendCommand (ConsoleProtocol::Code code, unsigned short first, unsigned short second)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (! connected)
            return false;

        ConsoleProtocol::appendFrame (queuedFrames, code, first, second);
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
                PendingQuery pending { query, tag, call };
                finish (pending, {});
            }

            refused = true;
        }
        else
        {
            for (const auto& query : queries)
            {
                query.appendFrameTo (queuedFrames);
                queuedQueries.push_back ({ query, tag, call });
            }
        }
    }

    if (refused)
        announce();
    else
        wakeUp.notify();
}

void LpNet::setStandingRound (std::vector<Query> queries, int paceMs, juce::uint32 tag, bool readAtOnce)
{
    {
        const juce::ScopedLock sl (connectionLock);
        standingRound = { std::move (queries), tag, juce::jmax (1, paceMs) };
        standingRoundChanged = standingRoundChanged || readAtOnce;
        startDueRound();
    }

    wakeUp.notify();
}

void LpNet::bringRoundForward()
{
    {
        const juce::ScopedLock sl (connectionLock);
        roundWanted = true;
        startDueRound();
    }

    wakeUp.notify();
}

bool LpNet::isRoundDueOrInFlight() const
{
    const juce::ScopedLock sl (connectionLock);
    return roundInFlight || msUntilRound() == 0;
}

// Under connectionLock: how long until the standing round is due, 0 when
// it is due now, -1 when none can go.
int LpNet::msUntilRound() const
{
    if (! connected || roundInFlight || standingRound.queries.empty())
        return -1;

    const auto pace = standingRound.paceMs;
    const int since = roundStartedAt ? (int) (roundClockNow() - *roundStartedAt) : pace;

    // A burst of presses brings one round forward at once, then one a quarter pace.
    const int gap = standingRoundChanged || (roundWanted && ! lastRoundBroughtForward) ? 0
                    : roundWanted                                                      ? pace / 4
                                                                                       : pace;
    return juce::jmax (0, gap - since);
}

// Under connectionLock. Queued like a caller's queries, so the round goes out
// after the commands queued before it and before anything queued after it.
int LpNet::startDueRound()
{
    const int wait = msUntilRound();

    if (wait != 0)
        return wait;

    const auto now = roundClockNow();
    const int since = roundStartedAt ? (int) (now - *roundStartedAt) : standingRound.paceMs;
    const bool paced = ! standingRoundChanged && ! roundWanted;

    for (size_t i = 0; i < standingRound.queries.size(); ++i)
    {
        const auto& query = standingRound.queries[i];
        query.appendFrameTo (queuedFrames);
        queuedQueries.push_back ({ query, standingRound.tag, nullptr, true, i + 1 == standingRound.queries.size(), paced });
    }

    lastRoundBroughtForward = roundWanted && ! standingRoundChanged && since < standingRound.paceMs;
    roundInFlight = true;
    roundStartedAt = now;
    standingRoundChanged = roundWanted = false;
    return -1;
}

juce::uint32 LpNet::roundClockNow() const
{
    return roundClock != nullptr ? roundClock() : juce::Time::getMillisecondCounter();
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

    // A standing round is handed on whole by the thread, or not at all.
    if (pending.standing)
        return;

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
        else if (event.isRound)
            target->linkRoundRead (event.reply.tag, event.round);
        else
            target->linkReplied (event.reply);
    }
}

//==============================================================================
void LpNet::run()
{
    if (search == nullptr)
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

        const auto connectedAt = juce::Time::getMillisecondCounter();
        const auto failure = serve (*socket);
        search->connectionEnded();

        if (! threadShouldExit())
            noteFailure (failure, juce::Time::getMillisecondCounter() - connectedAt);
    }
}

std::unique_ptr<StreamingSocket> LpNet::findConsole()
{
    while (pauseBeforeSearch())
    {
        auto found = search->search ([this]
            { return threadShouldExit(); });

        if (found.socket != nullptr)
        {
            const juce::ScopedLock sl (connectionLock);
            consoleDescription = ConsoleSearch::describe (found.host, found.port);
            return std::move (found.socket);
        }
    }

    return nullptr;
}

// False when a stop request came first, which cuts the pause short.
bool LpNet::pauseBeforeSearch()
{
    int pauseMs = searchPauseMs;

    {
        const juce::ScopedLock sl (connectionLock);
        std::swap (pauseMs, nextPauseMs);

        if (! afterFailure)
            retryNote.clear();

        afterFailure = false;
        nextTryAt = juce::Time::getMillisecondCounter() + (juce::uint32) pauseMs;
    }

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) pauseMs;

    for (;;)
    {
        if (threadShouldExit())
            return false;

        const auto left = (int) (end - juce::Time::getMillisecondCounter());

        if (left <= 0)
            return true;

        wait (left);
    }
}

void LpNet::noteFailure (LinkPump::Failure failure, juce::uint32 connectedFor)
{
    const juce::ScopedLock sl (connectionLock);
    nextPauseMs = retryPause.connectionEnded (connectedFor);
    afterFailure = true;

    const auto now = juce::Time::getCurrentTime();
    retryNote = consoleDescription + " " + describeFailure (failure) + " at " + clockTime (now)
                + "; next try at " + clockTime (now + juce::RelativeTime::milliseconds (nextPauseMs));
}

void LpNet::publishConnection()
{
    {
        const juce::ScopedLock sl (connectionLock);
        connected = true;
        roundInFlight = false;
        roundStartedAt.reset(); // the first round goes at once

        Event event;
        event.isConnectionChange = true;
        event.connected = true;
        event.console = consoleDescription;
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
        roundInFlight = false;
        roundStartedAt.reset();
        lastRoundBroughtForward = false;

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
std::optional<StreamingSocket::Activity> LpNet::waitBriefly (StreamingSocket& socket, bool forWriting, int timeoutMs, std::chrono::steady_clock::time_point lastWorkAt)
{
    if (timeoutMs == 0 || wakeUp.getHandle() == Socket::invalidHandle)
        return {};

    const auto sleepAt = lastWorkAt + std::chrono::microseconds (busyWaitMicroseconds);

    while (BusyClock::now() < sleepAt)
    {
        const auto activity = socket.waitForActivity (true, forWriting, wakeUp.getHandle(), 0);

        if (activity.failed || activity.readable || activity.writable || activity.woken)
            return activity;
    }

    return {};
}

LinkPump::Failure LpNet::serve (StreamingSocket& socket)
{
    LinkPump pump;
    std::deque<PendingQuery> awaited; // the pump's replies due, with who asked
    std::vector<std::pair<PendingQuery, Reply>> answered;
    std::vector<unsigned char> frames;
    std::vector<Query> queries;
    unsigned char buffer[replyBufferSize];

    // The standing round's replies so far, and the last round reported.
    std::vector<Reply> roundReplies, lastRoundReported;
    std::optional<Event> roundToReport;

    bool woken = true; // the wake-up handle may hold notifications from before
    auto lastWorkAt = BusyClock::now();

    const auto handOver = [&]
    {
        if (answered.empty() && ! roundToReport)
            return;

        // The round is announced before any caller waiting for a later reply
        // is woken: what that caller posts next comes after the round.
        if (roundToReport)
        {
            {
                const juce::ScopedLock sl (connectionLock);
                post (std::move (*roundToReport));
            }

            roundToReport.reset();
            announce();
        }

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

    const auto collectAnswers = [&]
    {
        for (auto& answer : pump.getAnswers())
        {
            Reply reply;
            reply.ok = true;
            reply.page = answer.page;
            reply.stateRead = answer.stateRead;
            reply.info = std::move (answer.info);

            auto pending = awaited.front();
            awaited.pop_front();

            if (! pending.standing)
            {
                answered.emplace_back (pending, std::move (reply));
                continue;
            }

            reply.query = pending.query;
            reply.tag = pending.tag;
            roundReplies.push_back (std::move (reply));

            if (! pending.endsRound)
                continue;

            // Told only when it read something new: a still console wakes no one.
            if (roundReplies != lastRoundReported)
            {
                Event event;
                event.isRound = true;
                event.reply.tag = pending.tag;
                event.round = roundReplies;
                roundToReport = std::move (event);
                lastRoundReported = std::move (roundReplies);
            }

            roundReplies.clear();

            const juce::ScopedLock sl (connectionLock);
            roundInFlight = false;
        }

        pump.getAnswers().clear();
    };

    for (;;)
    {
        // Cleared before the stop request is looked at: a stop signalled after
        // this look leaves its wake-up to end the wait below.
        if (woken)
            wakeUp.clear();

        if (pump.hasFailed() || threadShouldExit())
            break;

        const auto now = juce::Time::getMillisecondCounter();
        int msUntilRound = -1;

        {
            const juce::ScopedLock sl (connectionLock);
            msUntilRound = startDueRound();
            frames.swap (queuedFrames);

            for (const auto& pending : queuedQueries)
            {
                queries.push_back (pending.query);
                awaited.push_back (pending);
            }

            queuedQueries.clear();
        }

        pump.send (frames, queries, now);
        frames.clear();
        queries.clear();

        if (pump.getUnsentSize() > 0)
        {
            const int written = socket.writeAvailable (pump.getUnsent(), (int) pump.getUnsentSize());

            if (written < 0)
                pump.fail (LinkPump::Failure::writeFailed);
            else
                pump.written ((size_t) written);
        }

        pump.checkTime (now);

        if (pump.hasFailed())
            break;

        // Replies are handed on together once the last one awaited is in, or before the thread sleeps.
        if (pump.getRepliesDue() == 0)
            handOver();

        int timeoutMs = pump.getMsUntilDeadline (now);

        if (msUntilRound >= 0)
        {
            // A clock of the caller's own may move at any time: it is looked at often.
            if (roundClock != nullptr)
                msUntilRound = juce::jmin (msUntilRound, fallbackLookMs);

            if (timeoutMs < 0 || msUntilRound < timeoutMs)
                timeoutMs = msUntilRound;
        }

        // Without a wake-up handle, a caller's work is picked up at the next look.
        if (wakeUp.getHandle() == Socket::invalidHandle && (timeoutMs < 0 || timeoutMs > fallbackLookMs))
            timeoutMs = fallbackLookMs;

        const bool forWriting = pump.getUnsentSize() > 0;
        auto activity = waitBriefly (socket, forWriting, timeoutMs, lastWorkAt);

        if (! activity)
        {
            handOver();
            activity = socket.waitForActivity (true, forWriting, wakeUp.getHandle(), timeoutMs);
        }

        woken = activity->woken;

        // The replies of a round sent at its pace are read as they come, with
        // no watching in between: no one waits for them, and an idle link
        // so costs two wake-ups a round and little more.
        const bool onlyPaced = ! awaited.empty() && std::all_of (awaited.begin(), awaited.end(), [] (const PendingQuery& p)
                                   { return p.paced; });

        if (activity->woken || (activity->readable && ! onlyPaced))
            lastWorkAt = BusyClock::now();

        if (activity->failed)
        {
            pump.fail (LinkPump::Failure::closed);
            break;
        }

        if (! activity->readable)
            continue; // woken, writable, or timed out: the next pass sees which

        // The socket is always watched, so a close is seen at once; the
        // pump takes bytes that nobody asked for as a broken reply.
        const int received = socket.readAvailable (buffer, replyBufferSize);

        if (received < 0)
        {
            pump.fail (LinkPump::Failure::closed);
            break;
        }

        pump.received (buffer, (size_t) received, juce::Time::getMillisecondCounter());
        collectAnswers();
    }

    collectAnswers();
    handOver();

    // Closed first, so the console sees the end before anyone hears of the failure.
    socket.close();

    // A recall reply that broke off after its state byte hands on what came.
    const auto brokenOff = pump.getBrokenOffAnswer();
    Reply partial;
    partial.stateRead = brokenOff.stateRead;
    partial.info = brokenOff.info;

    std::vector<PendingQuery> unanswered (awaited.begin(), awaited.end());
    withdrawConnection (unanswered, brokenOff.stateRead && ! awaited.empty() ? &partial : nullptr);

    return pump.getFailure();
}
