#include "ConsoleMirror.h"

#include "MirrorState.h"
#include "RoundClock.h"

#include <map>

//==============================================================================
struct ConsoleMirror::Impl final : private LpNet::Listener,
                                   private juce::Timer
{
    explicit Impl (LpNet& netToUse)
        : net (netToUse)
    {
        readStatus();
        net.setListener (this);
        sendRound();
        paceStatusReads();
    }

    ~Impl() override
    {
        stopTimer();
        net.setListener (nullptr);
        net.setStandingRound ({}, RoundClock::paceMs, 0);
    }

    // Tells every view what changed, once the link has the round that now fits.
    void tell (const Changes& changes)
    {
        sendRound();
        paceStatusReads();

        if (! changes.any())
            return;

        // A listener may add or remove listeners as it hears: each one still
        // listening is told once. (JUCE's ListenerList does the same, but
        // GCC 12 warns of a dangling pointer in it at -O2.)
        const auto hearing = listeners;

        for (auto* listener : hearing)
            if (listeners.contains (listener))
                listener->mirrorChanged (changes);
    }

    // The status beside the connection can change only while the link
    // searches, while a survey polls, or while several consoles answered
    // (one may fall silent): an idle link to the one console wakes no one.
    void paceStatusReads()
    {
        const auto& snapshot = state.getSnapshot();
        const bool wanted = ! snapshot.connected || surveyHolds > 0 || snapshot.consolesAnswering > 1;

        if (wanted && ! isTimerRunning())
            startTimer (statusReadMs);
        else if (! wanted && isTimerRunning())
            stopTimer();
    }

    void sendRound()
    {
        const auto& round = state.getRound();

        if (round.tag == tagSent)
            return;

        tagSent = round.tag;
        net.setStandingRound (round.queries, RoundClock::paceFor ((int) round.queries.size()), round.tag, round.readAtOnce);
    }

    void watchesChanged()
    {
        MirrorState::Recalls all;

        for (const auto& [watch, recalls] : watches)
            all |= recalls;

        tell (state.setWatched (all));
    }

    Changes readStatus()
    {
        const auto console = net.getConsoleDescription();
        const auto address = console.upToLastOccurrenceOf (":", false, false);
        int atAddress = 0;

        if (console.isNotEmpty())
            for (const auto& entry : net.getConsoles())
                if (entry.answering && entry.console.address.toString() == address)
                    ++atAddress;

        return state.statusRead (net.countAnsweringConsoles(), atAddress > 1, net.getSearchTarget(), net.getRetryNote());
    }

    // Sends a command; one press can put other recalls out, so the next round comes at once.
    bool command (bool sent)
    {
        if (sent)
            net.bringRoundForward();

        return sent;
    }

    void linkConnectionChanged (bool isConnected, const juce::String& console) override
    {
        auto changes = state.connectionChanged (isConnected, console);
        const auto status = readStatus();
        changes.connection = changes.connection || status.connection;
        tell (changes);
    }

    void linkReplied (const LpNet::Reply&) override {} // the mirror asks only through its standing round

    void linkRoundRead (juce::uint32 tag, const std::vector<LpNet::Reply>& replies) override
    {
        tell (state.roundRead (tag, replies));
    }

    void timerCallback() override { tell (readStatus()); }

    LpNet& net;
    MirrorState state;
    juce::uint32 tagSent = 0;
    int surveyHolds = 0;
    std::map<const Watch*, MirrorState::Recalls> watches;
    juce::Array<ConsoleMirror::Listener*> listeners;
};

//==============================================================================
ConsoleMirror::Watch::Watch (ConsoleMirror& mirrorToWatch, std::bitset<numRecalls> recalls)
    : mirror (mirrorToWatch)
{
    mirror.impl->watches[this] = recalls;
    mirror.impl->watchesChanged();
}

ConsoleMirror::Watch::~Watch()
{
    mirror.impl->watches.erase (this);
    mirror.impl->watchesChanged();
}

void ConsoleMirror::Watch::setRecalls (std::bitset<numRecalls> recalls)
{
    auto& wanted = mirror.impl->watches[this];

    if (wanted == recalls)
        return;

    wanted = recalls;
    mirror.impl->watchesChanged();
}

ConsoleMirror::SurveyHold::SurveyHold (ConsoleMirror& mirrorToHold)
    : mirror (mirrorToHold)
{
    if (++mirror.impl->surveyHolds == 1)
        mirror.impl->net.setSurveying (true);

    mirror.impl->paceStatusReads();
}

ConsoleMirror::SurveyHold::~SurveyHold()
{
    if (--mirror.impl->surveyHolds == 0)
        mirror.impl->net.setSurveying (false);

    mirror.impl->paceStatusReads();
}

//==============================================================================
ConsoleMirror::ConsoleMirror (LpNet& net)
    : impl (std::make_unique<Impl> (net))
{
}

ConsoleMirror::~ConsoleMirror()
{
    // Every Watch and SurveyHold must go before the mirror.
    jassert (impl->watches.empty() && impl->surveyHolds == 0);
}

void ConsoleMirror::addListener (Listener* listener) { impl->listeners.addIfNotAlreadyThere (listener); }
void ConsoleMirror::removeListener (Listener* listener) { impl->listeners.removeFirstMatchingValue (listener); }

const ConsoleMirror::Snapshot& ConsoleMirror::getSnapshot() const noexcept { return impl->state.getSnapshot(); }
int ConsoleMirror::getRoundsTaken() const noexcept { return impl->state.getRoundsTaken(); }

bool ConsoleMirror::fireRecall (int recall)
{
    return recall >= 0 && recall < numRecalls && impl->command (impl->net.doRecall (recall));
}

bool ConsoleMirror::stop() { return impl->command (impl->net.activeStop()); }
bool ConsoleMirror::tap() { return impl->command (impl->net.activeTap()); }
bool ConsoleMirror::step() { return impl->command (impl->net.activeStep()); }
bool ConsoleMirror::forward() { return impl->command (impl->net.activeForward()); }
bool ConsoleMirror::reverse() { return impl->command (impl->net.activeReverse()); }
bool ConsoleMirror::bounce() { return impl->command (impl->net.activeBally()); }
bool ConsoleMirror::gmFullOn() { return impl->command (impl->net.setGM (8192)); }
bool ConsoleMirror::gmFadeOn() { return impl->command (impl->net.fadeGM (3)); }
bool ConsoleMirror::gmFadeOff() { return impl->command (impl->net.fadeGM (-3)); }
bool ConsoleMirror::gmFullOff() { return impl->command (impl->net.setGM (0)); }

bool ConsoleMirror::setPage (int page)
{
    if (page < 0 || page >= numPages || ! impl->net.setPage (page))
        return false;

    // What is in flight read the old page: the next round goes at once, under a new tag.
    impl->state.pageSent();
    impl->sendRound();
    return true;
}

void ConsoleMirror::refreshNow()
{
    impl->state.renewRound();
    impl->sendRound();
}

std::vector<ConsoleRoster::Entry> ConsoleMirror::getConsoles() const { return impl->net.getConsoles(); }
juce::Array<IpAddress> ConsoleMirror::getPolledAddresses() const { return impl->net.getPolledAddresses(); }
std::optional<ConsoleRoster::Console> ConsoleMirror::getChosenConsole() const { return impl->net.getChosenConsole(); }

void ConsoleMirror::chooseConsole (std::optional<ConsoleRoster::Console> console)
{
    auto& net = impl->net;

    // The same choice again leaves a standing connection alone.
    if (net.getChosenConsole() == console && (! console.has_value() || net.getConsoleDescription() == console->describe()))
        return;

    net.chooseConsole (console);
}
