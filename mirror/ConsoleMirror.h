#pragma once

#include "link/ConsoleRoster.h"
#include "link/LpNet.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <vector>

/**
    The console as Corvel mirrors it, with no window: the link's status, the
    page and every mirrored recall's name and state, kept current by rounds of
    queries, and the one way to drive the console.

    Any number of views share one mirror. Each view says which recalls it
    shows through a Watch; the mirror reads the union of what its views want,
    once however many views want it, and tells every Listener what changed as
    soon as it changes. Commands go out at once and bring the next round
    forward, since one press can put other recalls out.

    The LpNet is not owned and must outlive the mirror; the mirror is its one
    listener. Everything here runs on the message thread.
*/
class ConsoleMirror final
{
public:
    static constexpr int numRecalls = 48;
    static constexpr int numPages = 24;

    /** One recall's state and name, as the link reads it. */
    using Recall = LpNet::RecallInfo;

    /** What there is to show, as of now. Recalls and pages count from 0. */
    struct Snapshot
    {
        bool connected = false;
        juce::String console; // "address:port" while connected, else empty
        int consolesAnswering = 0;
        bool consoleAddressShared = false; // another console that answers has the connected one's address
        juce::String searchTarget; // what the link tries to reach while not connected
        juce::String retryNote; // why the link pauses before its next try, or empty
        int page = -1; // -1 while unknown
        std::array<Recall, numRecalls> recalls;
        std::bitset<numRecalls> known; // recalls read on this page since the link came up
    };

    /** What one notification changed. */
    struct Changes
    {
        bool connection = false; // connected, console, count answering, search target or retry note
        bool page = false;
        std::bitset<numRecalls> recalls;

        bool any() const noexcept { return connection || page || recalls.any(); }
    };

    /** Hears every change, on the message thread, as soon as it is known. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void mirrorChanged (const Changes& changes) = 0;
    };

    /** A view's wish to see some recalls mirrored; lives as long as the view wants them. */
    class Watch final
    {
    public:
        explicit Watch (ConsoleMirror& mirror, std::bitset<numRecalls> recalls = {});
        ~Watch();

        /** The recalls this view shows now; a change reads them at once. */
        void setRecalls (std::bitset<numRecalls> recalls);

    private:
        ConsoleMirror& mirror;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Watch)
    };

    /** While one lives, every interface is polled now and then (the console list's survey). */
    class SurveyHold final
    {
    public:
        explicit SurveyHold (ConsoleMirror& mirror);
        ~SurveyHold();

    private:
        ConsoleMirror& mirror;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SurveyHold)
    };

    explicit ConsoleMirror (LpNet& net);
    ~ConsoleMirror();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    const Snapshot& getSnapshot() const noexcept;

    /** Rounds whose replies were taken into the snapshot; a round that read
        nothing new is not told to the mirror and not counted. */
    int getRoundsTaken() const noexcept;

    /** How often the link's status beside the connection (the consoles that
        answer, the search target, a retry pause) is read, while it can change:
        while not connected, while a SurveyHold lives, or while several
        consoles answer. */
    static constexpr int statusReadMs = 500;

    // Commands; each returns false when no console is connected (nothing is sent).
    bool fireRecall (int recall); // 0 to 47
    bool stop();
    bool tap();
    bool step();
    bool forward();
    bool reverse();
    bool bounce();
    bool gmFullOn();
    bool gmFadeOn();
    bool gmFadeOff();
    bool gmFullOff();
    bool setPage (int page); // 0 to numPages - 1; anything else is refused

    /** Reads the page and every watched recall again, at once. */
    void refreshNow();

    // Which console.
    std::vector<ConsoleRoster::Entry> getConsoles() const;
    juce::Array<IpAddress> getPolledAddresses() const;
    std::optional<ConsoleRoster::Console> getChosenConsole() const;

    /** Keeps to console (none: any console); the same choice again drops nothing. */
    void chooseConsole (std::optional<ConsoleRoster::Console> console);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleMirror)
};
