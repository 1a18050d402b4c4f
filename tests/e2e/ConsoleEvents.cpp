/*
 * Reads a simulated console's growing event log by position. A mark is an index into that log, and
 * the functions taking one copy the events, drop those before the index and filter the rest by
 * their JSON properties. Nothing is consumed, so one mark can serve several reads.
 */
#include "ConsoleEvents.h"

namespace ConsoleEvents
{
namespace
{
    std::vector<juce::var> eventsSince (const ConsoleProcess& console, size_t since)
    {
        auto events = console.eventsSnapshot();
        // The mark is clamped to the list's size, so one past the end gives an empty result. With
        // five events and a mark of 3, the last two stay.
        events.erase (events.begin(), events.begin() + (std::ptrdiff_t) std::min (since, events.size()));
        return events;
    }

    bool isQuery (const juce::var& e, const char* kind)
    {
        return e.getProperty ("event", {}).toString() == "query" && e.getProperty ("kind", {}).toString() == kind;
    }
} // namespace

size_t mark (const ConsoleProcess& console)
{
    return console.eventsSnapshot().size();
}

std::vector<Frame> commandFramesSince (const ConsoleProcess& console, size_t since)
{
    std::vector<Frame> frames;

    for (const auto& e : eventsSince (console, since))
    {
        if (e.getProperty ("event", {}).toString() != "frame")
            continue;

        // A frame shorter than two bytes cannot be told apart as a query, so it is kept as a
        // command.
        const auto frame = WireFrames::fromJson (e.getProperty ("bytes", {}));

        // Corvel's own questions, which the console answers; everything else is a command.
        if (frame.size() >= 2 && (frame[1] == WireFrames::pageQuery || frame[1] == WireFrames::recallQuery))
            continue;

        frames.push_back (frame);
    }

    return frames;
}

std::vector<int> recallQueriesSince (const ConsoleProcess& console, size_t since)
{
    std::vector<int> recalls;

    // A query without a recall number still counts, as -1.
    for (const auto& e : eventsSince (console, since))
        if (isQuery (e, "recall"))
            recalls.push_back ((int) e.getProperty ("recall", -1));

    return recalls;
}

std::vector<int> pagesReadSince (const ConsoleProcess& console, size_t since)
{
    std::vector<int> pages;

    for (const auto& e : eventsSince (console, since))
        if (isQuery (e, "page"))
            pages.push_back ((int) e.getProperty ("page", -1));

    return pages;
}

std::string lastLines (const ConsoleProcess& console, size_t count)
{
    const auto lines = console.linesSnapshot();
    std::string text;

    // With 50 lines and a count of 20 this starts at index 30. The comparison comes first because
    // the unsigned subtraction would wrap when there are fewer lines than asked for.
    for (auto i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        text += lines[i] + "\n";

    return text;
}
} // namespace ConsoleEvents
