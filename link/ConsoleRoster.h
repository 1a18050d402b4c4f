#pragma once

#include "IpAddress.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The consoles that have answered polls lately, and the one the operator
    chose, shared by the threads that poll and the message thread that shows
    them. Every call is safe from any thread and never waits for the network.
*/
class ConsoleRoster final
{
public:
    /** How long a console that answered a poll still counts as answering.
        Longer than the time between two surveys, so a console that answers
        each one is never shown as gone in between. */
    static constexpr int answeringForMs = 8000;

    /** Reads a millisecond counter; the default is juce::Time's. */
    using Clock = std::function<juce::uint32()>;

    /** A console by its address and TCP port. */
    struct Console
    {
        IpAddress address;
        int port = 0;

        bool operator== (const Console& other) const noexcept { return address == other.address && port == other.port; }
        bool operator!= (const Console& other) const noexcept { return ! operator== (other); }

        /** "address:port" */
        juce::String describe() const;
    };

    /** One console as a list shows it. */
    struct Entry
    {
        Console console;
        IpAddress localAddress; // of the interface it last answered on
        bool answering = false; // answered within answeringForMs, or one of the last two polls while the last is that recent
    };

    /** What the last poll of every interface found. */
    struct LastPoll
    {
        bool current = false; // it began within answeringForMs: its count is today's
        int consoles = 0; // how many answered it
        juce::Time at; // when it began; the epoch when nothing was polled yet
    };

    explicit ConsoleRoster (Clock clock = {});

    /** A console answered a poll on the interface with localAddress. */
    void answered (const Console& console, const IpAddress& localAddress);

    /** The local addresses a pass or survey has just polled, replacing those before. */
    void polled (const juce::Array<IpAddress>& localAddresses);

    /**
        The consoles that answered within answeringForMs, in the order first
        seen, and the chosen one even when it no longer answers.
    */
    std::vector<Entry> getEntries() const;

    /** How many consoles answer now (see Entry::answering). */
    int countAnswering() const;

    /** The last poll: what it found and whether that still counts as now. */
    LastPoll getLastPoll() const;

    /** The local addresses polled last. */
    juce::Array<IpAddress> getPolledAddresses() const;

    /** The console the link keeps to, or none for the first that answers. */
    void choose (std::optional<Console> console);
    std::optional<Console> getChoice() const;

private:
    struct Sighting
    {
        Console console;
        IpAddress localAddress;
        juce::uint32 lastAnsweredAt = 0; // millisecond counter
        int poll = 0; // the one it last answered
    };

    // Under the lock.
    bool isAnswering (const Sighting& sighting, juce::uint32 now) const noexcept;

    const Clock clock;
    mutable juce::CriticalSection lock;
    std::vector<Sighting> sightings;
    juce::Array<IpAddress> polledAddresses;
    int lastPoll = 0; // counts the polls of every interface, by search or survey
    juce::uint32 lastPollAt = 0; // clock
    juce::Time lastPollTime;
    std::optional<Console> choice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleRoster)
};
