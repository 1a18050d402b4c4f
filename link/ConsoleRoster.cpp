#include "ConsoleRoster.h"

#include <algorithm>

juce::String ConsoleRoster::Console::describe() const
{
    return address.toString() + ":" + juce::String (port);
}

ConsoleRoster::ConsoleRoster (Clock readClock)
    : clock (readClock != nullptr ? std::move (readClock) : Clock ([]
                 { return juce::Time::getMillisecondCounter(); }))
{
}

// Answered lately, or answered the poll before the one under way while that
// one is recent: a survey of many interfaces can take longer than
// answeringForMs from one answer of a console to its next. While no poll runs
// (the link is connected and no list is open) every console stops counting,
// rather than the last poll's answers counting for ever.
bool ConsoleRoster::isAnswering (const Sighting& sighting, juce::uint32 now) const noexcept
{
    return (int) (now - sighting.lastAnsweredAt) < answeringForMs
           || (lastPoll - sighting.poll <= 1 && (int) (now - lastPollAt) < answeringForMs);
}

void ConsoleRoster::answered (const Console& console, const IpAddress& localAddress)
{
    const auto now = clock();
    const juce::ScopedLock sl (lock);

    // Long gone consoles are forgotten here, so the list stays short.
    sightings.erase (std::remove_if (sightings.begin(), sightings.end(), [&] (const Sighting& s)
                         { return ! isAnswering (s, now) && s.console != console && s.console != choice; }),
        sightings.end());

    const auto known = std::find_if (sightings.begin(), sightings.end(), [&] (const Sighting& s)
        { return s.console == console; });

    if (known != sightings.end())
    {
        known->localAddress = localAddress;
        known->lastAnsweredAt = now;
        known->poll = lastPoll;
        return;
    }

    sightings.push_back ({ console, localAddress, now, lastPoll });
}

void ConsoleRoster::polled (const juce::Array<IpAddress>& localAddresses)
{
    const auto now = clock();
    const juce::ScopedLock sl (lock);
    polledAddresses = localAddresses;
    ++lastPoll;
    lastPollAt = now;
    lastPollTime = juce::Time::getCurrentTime();
}

ConsoleRoster::LastPoll ConsoleRoster::getLastPoll() const
{
    const auto now = clock();
    const juce::ScopedLock sl (lock);
    LastPoll last;

    if (lastPoll == 0)
        return last;

    last.current = (int) (now - lastPollAt) < answeringForMs;
    last.at = lastPollTime;
    last.consoles = (int) std::count_if (sightings.begin(), sightings.end(), [this] (const Sighting& s)
        { return s.poll == lastPoll; });
    return last;
}

std::vector<ConsoleRoster::Entry> ConsoleRoster::getEntries() const
{
    const auto now = clock();
    const juce::ScopedLock sl (lock);
    std::vector<Entry> entries;
    bool choiceListed = false;

    for (const auto& s : sightings)
    {
        const bool recent = isAnswering (s, now);

        if (recent || s.console == choice)
        {
            entries.push_back ({ s.console, s.localAddress, recent });
            choiceListed = choiceListed || s.console == choice;
        }
    }

    if (choice && ! choiceListed)
        entries.push_back ({ *choice, {}, false });

    return entries;
}

int ConsoleRoster::countAnswering() const
{
    const auto now = clock();
    const juce::ScopedLock sl (lock);
    return (int) std::count_if (sightings.begin(), sightings.end(), [this, now] (const Sighting& s)
        { return isAnswering (s, now); });
}

juce::Array<IpAddress> ConsoleRoster::getPolledAddresses() const
{
    const juce::ScopedLock sl (lock);
    return polledAddresses;
}

void ConsoleRoster::choose (std::optional<Console> console)
{
    const juce::ScopedLock sl (lock);
    choice = console;
}

std::optional<ConsoleRoster::Console> ConsoleRoster::getChoice() const
{
    const juce::ScopedLock sl (lock);
    return choice;
}
