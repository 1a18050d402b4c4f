// corvel-bench-report: turns the raw figures of one `make bench` run into the
// table it prints and the JSON kept for comparing commits.
//
// corvel-bench-report --help lists the options.
//
// Samples are lines "key<TAB>unit<TAB>value"; notes are lines "figure<TAB>text".
// Exits 1 when a figure with a goal misses it or could not be measured.

#include "link/LpNet.h"

#include <CLI/CLI.hpp>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
enum class Statistic
{
    median, // the typical cost
    maximum // the worst case, what a person waits for
};

struct Figure
{
    const char* id;
    const char* title;
    const char* oursKey;
    const char* referenceKey;
    std::string reference; // what the reference is
    Statistic statistic; // what the figure shows; ratios are always of medians
    double goal; // largest ratio allowed, 0 for none
    double limit; // largest value of ours allowed (the statistic shown), in its unit, 0 for none
    double slack = 0; // with a goal: ours may also exceed the reference by this much, in its unit
    const char* addedKey = ""; // a second figure whose median (and spread) the reference adds to its own
};

// A late link must cost a click or a press no more than half again what it
// costs when replies come at once, or one millisecond, whichever is more.
constexpr double lateGoal = 1.5, lateSlackMs = 1.0;

// The wire figures: at most 1.3 times what a bare client takes for the same exchange.
constexpr double wireGoal = 1.3;

// A bare hop from the message thread to a thread and back, as the link makes
// a round's two hand-offs; part of a round's pipelined floor.
constexpr const char* handOffKey = "handoff";
const std::string handOffFloor = ", plus the bare hop (medians and spreads added)";

// A round may hold the window for a frame or two, at most.
constexpr double longestBlockMs = 20;

// A console that cannot be reached must cost a click no more than a glance; one
// that dribbles no more than the whole-reply bound and a little.
constexpr double unreachableClickMs = 250, dribbleSlackMs = 500;

// A change made at the console's own desk reaches its tile within a quarter
// second typically, half a second at worst, and a late link adds its delay.
constexpr double mirrorLagMs = 250, mirrorLagWorstMs = 500;

// Phones and tablets.
constexpr double remoteTapGoal = 1.5, remoteLagSlackMs = 50, remoteIdleSlackMs = 20, remoteRssSlackKiB = 4096;

// Wake-ups are counted whole over the window: the round clock's ticks may fall
// one more or one fewer into it, which is not the server's doing.
constexpr double remoteWakeupSlack = 0.05;

const std::string searchPause = "floor: " + std::to_string (LpNet::searchPauseMs) + " ms pause";

const std::vector<Figure> figures {
    { "command", "1 Command: one frame until the console read it", "command.ours", "command.floor", "floor: bare socket, same frame, same console", Statistic::median, wireGoal, 0 },
    { "page", "2 Round trip: getPage (blocking)", "page.ours", "page.floor", "floor: bare request-reply, 6 -> 3 bytes", Statistic::median, wireGoal, 0 },
    { "recall", "2 Round trip: getRecall (blocking), 16 characters", "recall.ours", "recall.floor", "floor: bare request-reply, 6 -> 19 bytes", Statistic::median, wireGoal, 0 },
    { handOffKey, "3 Bare hop: message thread to a thread and back", handOffKey, "", "-", Statistic::median, 0, 0 },
    { "refresh12", "3 Round portrait: updatePage() until shown, 1+12+1", "refresh12.ours", "refresh12.floor", "floor: 14 bare queries back to back, then their replies" + handOffFloor, Statistic::median, wireGoal, 0, 0, handOffKey },
    { "refresh48", "3 Round wide: updatePage() until shown, 1+48+1", "refresh48.ours", "refresh48.floor", "floor: 50 bare queries back to back, then their replies" + handOffFloor, Statistic::median, wireGoal, 0, 0, handOffKey },
    // The same rounds against the same queries as round trips one at a time,
    // the exchange a client reading on its message thread makes.
    { "refresh12.serial", "3 Round portrait, against one query at a time", "refresh12.ours", "refresh12.serial", "floor: 14 bare round trips, one after another", Statistic::median, wireGoal, 0 },
    { "refresh48.serial", "3 Round wide, against one query at a time", "refresh48.ours", "refresh48.serial", "floor: 50 bare round trips, one after another", Statistic::median, wireGoal, 0 },
    { "connect.first", "4 Connect, console on the 1st interface polled", "connect.first.ours", "connect.first.floor", searchPause, Statistic::median, 0, 0 },
    { "connect.second", "4 Connect, console on the 2nd interface polled", "connect.second.ours", "connect.second.floor", searchPause + " + " + std::to_string (LpNet::replyWaitMs) + " ms wait", Statistic::median, 0, 0 },
    { "app.mapped", "5 App start until the window is mapped", "app.mapped.corvel", "app.mapped.qlcplus", "QLC+ started empty", Statistic::median, 0, 0 },
    { "app.connected", "5 App start until \"Connected\" is shown", "app.connected.corvel", "app.mapped.qlcplus", "QLC+ window mapped", Statistic::median, 0, 0 },
    { "app.rss.connected", "5 App peak resident memory, connected", "app.rss.connected.corvel", "app.rss.started.qlcplus", "QLC+ after start", Statistic::median, 0, 0 },
    { "app.rss.banks", "5 App peak resident memory, 100 bank changes", "app.rss.banks.corvel", "app.rss.started.qlcplus", "QLC+ after start", Statistic::median, 0, 0 },
    { "app.cpu.idle", "5 App processor time idle (connected) per 60 s", "app.cpu.idle.corvel", "app.cpu.idle.qlcplus", "QLC+ idle", Statistic::median, 0, 0 },
    // The longest time the message thread is kept busy while a round's replies
    // come in over a slow link and are drawn.
    { "slow12.first", "6 +10 ms link: longest block, 1st round portrait", "slow12.first", "", "-", Statistic::maximum, 0, 0 },
    { "slow12", "6 +10 ms link: longest block, round portrait", "slow12.ours", "slow12.floor", "as long a stretch without a round", Statistic::maximum, 0, longestBlockMs },
    { "slow48.first", "6 +10 ms link: longest block, 1st round wide", "slow48.first", "", "-", Statistic::maximum, 0, 0 },
    { "slow48", "6 +10 ms link: longest block, round wide", "slow48.ours", "slow48.floor", "as long a stretch without a round", Statistic::maximum, 0, longestBlockMs },
    // An idle window: at most 0.2 % of one core (120 ms a minute), and few wake-ups
    // beyond the panel's own timer (two ticks a second).
    { "idle.cpu", "7 Idle, connected: processor time per 60 s", "idle.cpu.corvel", "idle.cpu.bare", "bare JUCE window, same JUCE", Statistic::median, 0, 120 },
    { "idle.wakeups", "7 Idle, connected: message-thread wake-ups/s", "idle.wakeups.corvel", "idle.wakeups.bare", "bare JUCE window, same JUCE", Statistic::median, 0, 5 },
    // Click-to-paint: the page picker on the screen after a click on the page
    // button, against a console that cannot be reached and one that dribbles.
    { "clickpaint.behaves", "8 Click-to-paint: page picker, console behaves", "clickpaint.behaves", "", "-", Statistic::median, 0, 0 },
    { "clickpaint.unreachable", "8 Click-to-paint: page picker, unreachable", "clickpaint.unreachable", "clickpaint.behaves", "the same, console behaves", Statistic::median, 0, unreachableClickMs },
    { "clickpaint.dribbles", "8 Click-to-paint: page picker, dribbling", "clickpaint.dribbles", "clickpaint.behaves", "the same, console behaves", Statistic::median, 0, LpNet::wholeReplyTimeoutMs + dribbleSlackMs },
    // A click or a press while a round waits for its replies, with replies at
    // once and 50 or 200 ms late (corvel-console --reply-delay).
    { "clickround.0", "9 Click-to-paint in a round, replies at once", "clickround.0", "", "-", Statistic::median, 0, 0 },
    { "clickround.50", "9 Click-to-paint in a round, replies +50 ms", "clickround.50", "clickround.0", "the same, replies at once", Statistic::median, lateGoal, 0, lateSlackMs },
    { "clickround.200", "9 Click-to-paint in a round, replies +200 ms", "clickround.200", "clickround.0", "the same, replies at once", Statistic::median, lateGoal, 0, lateSlackMs },
    { "pressround.0", "9 Press-to-wire in a round, replies at once", "pressround.0", "", "-", Statistic::median, 0, 0 },
    { "pressround.50", "9 Press-to-wire in a round, replies +50 ms", "pressround.50", "pressround.0", "the same, replies at once", Statistic::median, lateGoal, 0, lateSlackMs },
    { "pressround.200", "9 Press-to-wire in a round, replies +200 ms", "pressround.200", "pressround.0", "the same, replies at once", Statistic::median, lateGoal, 0, lateSlackMs },
    { "mirror.0", "10 Mirror lag: desk change to tile, at once", "mirror.0", "", "-", Statistic::median, 0, mirrorLagMs },
    { "mirror.0.worst", "10 Mirror lag: the worst, at once", "mirror.0", "", "-", Statistic::maximum, 0, mirrorLagWorstMs },
    { "mirror.50", "10 Mirror lag: desk change to tile, +50 ms", "mirror.50", "mirror.0", "the same, replies at once", Statistic::median, 0, mirrorLagMs + 50 },
    { "mirror.200", "10 Mirror lag: desk change to tile, +200 ms", "mirror.200", "mirror.0", "the same, replies at once", Statistic::median, 0, mirrorLagMs + 200 },
    // What mirroring costs the console: at most 50 queries a second for a
    // dozen recalls, 150 with all 48 in view.
    { "queries.portrait", "11 Queries/s, idle and connected, portrait", "queries.portrait", "", "-", Statistic::median, 0, 50 },
    { "queries.wide", "11 Queries/s, idle and connected, wide", "queries.wide", "", "-", Statistic::median, 0, 150 },
    // Phones and tablets: a device's tap at most half again its floor (the bare
    // WebSocket hop and the window's own press), a desk change on a device at
    // most 50 ms after the window's mirror has it, and 16 idle devices at most
    // 20 ms more processor time a minute, no more wake-ups and 4 MiB more memory.
    { "remote.tap", "12 Device tap until the console read it", "remote.tap.ours", "remote.tap.echo", "floor: bare WebSocket echo, plus the window's tap (medians and spreads added)", Statistic::median, remoteTapGoal, 0, 0, "remote.tap.window" },
    { "remote.desk", "12 Desk change until a device's state has it", "remote.desk.device", "remote.desk.window", "the same change until the window's mirror has it", Statistic::median, 1.0, 0, remoteLagSlackMs },
    { "remote.fanout16", "12 Desk change until all 16 devices have it", "remote.fanout16", "remote.desk.window", "the same change until the window's mirror has it", Statistic::median, 1.0, 0, remoteLagSlackMs },
    { "remote.idle.cpu", "12 Idle, 16 devices: processor time per 60 s", "remote.idle.cpu.on", "remote.idle.cpu.off", "server off, mirror reading all 48", Statistic::median, 1.0, 0, remoteIdleSlackMs },
    { "remote.idle.wakeups", "12 Idle, 16 devices: message-thread wake-ups/s", "remote.idle.wakeups.on", "remote.idle.wakeups.off", "server off, mirror reading all 48", Statistic::median, 1.0, 0, remoteWakeupSlack },
    { "remote.rss", "12 Resident memory with 16 devices", "remote.rss.16", "remote.rss.none", "server off", Statistic::median, 1.0, 0, remoteRssSlackKiB },
};

struct Series
{
    juce::String unit;
    std::vector<double> values;
};

struct Summary
{
    juce::String unit;
    double median = 0, spread = 0, minimum = 0, maximum = 0;
    size_t count = 0;
};

double quantile (const std::vector<double>& sorted, double q)
{
    const double at = q * (double) (sorted.size() - 1);
    const auto low = (size_t) std::floor (at);
    const auto high = std::min (low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - (double) low);
}

std::optional<Summary> summarise (const std::map<juce::String, Series>& all, const juce::String& key)
{
    const auto found = all.find (key);

    if (found == all.end() || found->second.values.empty())
        return std::nullopt;

    auto sorted = found->second.values;
    std::sort (sorted.begin(), sorted.end());

    Summary s;
    s.unit = found->second.unit;
    s.count = sorted.size();
    s.median = quantile (sorted, 0.5);
    s.spread = (quantile (sorted, 0.75) - quantile (sorted, 0.25)) / 2.0; // half the interquartile range
    s.minimum = sorted.front();
    s.maximum = sorted.back();
    return s;
}

// A floor of two parts measured apart: their medians and spreads added.
std::optional<Summary> plus (const std::optional<Summary>& a, const std::optional<Summary>& b)
{
    if (! a || ! b || a->unit != b->unit)
        return std::nullopt;

    auto s = *a;
    s.median += b->median;
    s.spread += b->spread;
    s.minimum += b->minimum;
    s.maximum += b->maximum;
    s.count = std::min (a->count, b->count);
    return s;
}

juce::String number (double v)
{
    if (std::abs (v) >= 100.0)
        return juce::String (juce::roundToInt (v));

    return juce::String (v, std::abs (v) >= 10.0 ? 1 : 2);
}

double value (const Summary& s, Statistic statistic)
{
    return statistic == Statistic::maximum ? s.maximum : s.median;
}

juce::String cell (const std::optional<Summary>& s, Statistic statistic)
{
    if (! s)
        return "not measured";

    if (statistic == Statistic::maximum)
        return "max " + number (s->maximum) + " " + s->unit + " (median " + number (s->median) + ")";

    if (s->count == 1)
        return number (s->median) + " " + s->unit + " (1 run)";

    if (s->spread == 0.0)
        return number (s->median) + " " + s->unit;

    return number (s->median) + " +- " + number (s->spread) + " " + s->unit;
}

juce::var toVar (const std::optional<Summary>& s, const std::map<juce::String, Series>& all, const juce::String& key)
{
    if (! s)
        return {};

    auto* o = new juce::DynamicObject();
    o->setProperty ("key", key);
    o->setProperty ("unit", s->unit);
    o->setProperty ("median", s->median);
    o->setProperty ("halfInterquartileRange", s->spread);
    o->setProperty ("min", s->minimum);
    o->setProperty ("max", s->maximum);
    o->setProperty ("runs", (int) s->count);

    juce::Array<juce::var> values;

    for (auto v : all.at (key).values)
        values.add (v);

    o->setProperty ("samples", values);
    return juce::var (o);
}

juce::String pad (const juce::String& text, int width)
{
    return text.length() >= width ? text : text + juce::String::repeatedString (" ", width - text.length());
}
} // namespace

int main (int argc, char** argv)
{
    std::string samplesPath, notesPath, jsonPath;
    std::vector<std::string> metaPairs;
    bool measuredOnly = false;

    CLI::App app { "Turns the raw figures of one make bench run into the table it prints and the JSON kept for "
                   "comparing commits. Exits 1 when a figure with a goal misses it or could not be measured.",
        "corvel-bench-report" };
    app.add_option ("--samples", samplesPath, "the raw figures: lines key<TAB>unit<TAB>value")
        ->required()
        ->check (CLI::ExistingFile);
    app.add_option ("--notes", notesPath, "notes on the figures: lines figure<TAB>text (skipped when missing)")
        ->type_name ("FILE");
    app.add_option ("--json", jsonPath, "where to write the results")->required()->type_name ("OUT");
    app.add_flag ("--measured-only", measuredOnly, "leave out the figures that were not measured (a run of some sections only)");
    app.add_option ("--meta", metaPairs, "a fact about the run for the JSON; may be repeated")
        ->type_name ("KEY=VALUE")
        ->check (CLI::Validator ([] (const std::string& pair)
            { return pair.find ('=') == std::string::npos ? "expected KEY=VALUE" : ""; },
            ""));

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        return app.exit (e) == 0 ? 0 : 2;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto samplesFile = here.getChildFile (samplesPath);
    const auto notesFile = notesPath.empty() ? juce::File() : here.getChildFile (notesPath);
    const auto jsonFile = here.getChildFile (jsonPath);
    juce::StringPairArray meta;

    for (const auto& pair : metaPairs)
    {
        const juce::String text (pair);
        meta.set (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false));
    }

    std::map<juce::String, Series> all;
    juce::StringArray lines;
    samplesFile.readLines (lines);

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});

        if (fields.size() == 3)
        {
            auto& series = all[fields[0]];
            series.unit = fields[1];
            series.values.push_back (fields[2].getDoubleValue());
        }
    }

    std::map<juce::String, juce::StringArray> notes;
    juce::StringArray noteLines;

    if (notesFile.existsAsFile())
        notesFile.readLines (noteLines);

    for (const auto& line : noteLines)
        if (line.containsChar ('\t'))
            notes[line.upToFirstOccurrenceOf ("\t", false, false)].add (line.fromFirstOccurrenceOf ("\t", false, false));

    constexpr int titleWidth = 50, valueWidth = 30, ratioWidth = 6;
    std::cout << "\n"
              << pad ("figure", titleWidth) << " | " << pad ("ours (median +- half IQR)", valueWidth) << " | "
              << pad ("reference / floor", valueWidth) << " | " << pad ("ratio", ratioWidth) << " | goal / verdict\n"
              << juce::String::repeatedString ("-", titleWidth + 2 * valueWidth + ratioWidth + 30) << "\n";

    juce::Array<juce::var> rows;
    bool goalsMet = true;
    juce::StringArray footnotes;

    for (const auto& f : figures)
    {
        const bool twoPartReference = *f.addedKey != 0;
        const auto ours = summarise (all, f.oursKey);
        const auto reference = twoPartReference ? plus (summarise (all, f.referenceKey), summarise (all, f.addedKey))
                                                : summarise (all, f.referenceKey);

        if (measuredOnly && ! ours)
            continue;

        std::optional<double> ratio;

        // Medians, even where the worst case is shown: one stray run must not swing a ratio.
        if (ours && reference && reference->median > 0.0)
            ratio = ours->median / reference->median;

        juce::String verdict = "-";

        if (f.goal > 0.0)
        {
            // With slack, a figure a little above a very small reference still meets its goal.
            const bool withinSlack = f.slack > 0.0 && ours && reference && ours->median <= reference->median + f.slack;
            const bool met = (ratio && *ratio <= f.goal) || withinSlack;
            goalsMet = goalsMet && met;
            verdict = (met ? "meets <= " : "MISSES <= ") + juce::String (f.goal, 2) + "x"
                      + (f.slack > 0.0 ? " or +" + number (f.slack) + " " + (ours ? ours->unit : juce::String()) : juce::String());
        }
        else if (f.limit > 0.0)
        {
            const bool met = ours && value (*ours, f.statistic) <= f.limit;
            goalsMet = goalsMet && met;
            verdict = (met ? "meets <= " : "MISSES <= ") + number (f.limit) + " " + (ours ? ours->unit : juce::String())
                      + (f.statistic == Statistic::maximum ? " (max)" : "");
        }

        const auto referenceCell = *f.referenceKey == 0 ? juce::String ("-") : cell (reference, f.statistic);
        std::cout << pad (f.title, titleWidth) << " | " << pad (cell (ours, f.statistic), valueWidth) << " | "
                  << pad (referenceCell, valueWidth) << " | "
                  << pad (ratio ? juce::String (*ratio, 2) + "x" : juce::String ("n/a"), ratioWidth) << " | " << verdict << "\n";

        if (*f.referenceKey != 0)
            footnotes.add (juce::String (f.id) + ": reference is " + f.reference);

        for (const auto& note : notes[f.id])
            footnotes.add (juce::String (f.id) + ": " + note);

        auto* row = new juce::DynamicObject();
        row->setProperty ("id", f.id);
        row->setProperty ("title", f.title);
        row->setProperty ("statistic", f.statistic == Statistic::median ? "median" : "max");
        row->setProperty ("ours", toVar (ours, all, f.oursKey));

        if (twoPartReference && reference)
        {
            // The sum has no samples of its own: the parts carry them.
            auto* sum = new juce::DynamicObject();
            sum->setProperty ("key", juce::String (f.referenceKey) + "+" + f.addedKey);
            sum->setProperty ("unit", reference->unit);
            sum->setProperty ("median", reference->median);
            sum->setProperty ("halfInterquartileRange", reference->spread);
            sum->setProperty ("parts", juce::Array<juce::var> { toVar (summarise (all, f.referenceKey), all, f.referenceKey), toVar (summarise (all, f.addedKey), all, f.addedKey) });
            row->setProperty ("reference", juce::var (sum));
        }
        else
        {
            row->setProperty ("reference", toVar (reference, all, f.referenceKey));
        }

        row->setProperty ("referenceIs", juce::String (f.reference));
        row->setProperty ("ratio", ratio ? juce::var (*ratio) : juce::var());
        row->setProperty ("goal", f.goal > 0.0 ? juce::var (f.goal) : juce::var());
        row->setProperty ("limit", f.limit > 0.0 ? juce::var (f.limit) : juce::var());
        row->setProperty ("slack", f.slack > 0.0 ? juce::var (f.slack) : juce::var());
        row->setProperty ("verdict", verdict);
        row->setProperty ("notes", notes[f.id]);
        rows.add (juce::var (row));
    }

    std::cout << "\n  ratio: ours / reference, of the medians; +- is half the interquartile range over n runs\n";

    for (const auto& line : footnotes)
        std::cout << "  " << line << "\n";

    for (const auto& note : notes["run"])
        std::cout << "  " << note << "\n";

    auto* root = new juce::DynamicObject();
    auto* metaObject = new juce::DynamicObject();

    for (const auto& key : meta.getAllKeys())
        metaObject->setProperty (key, meta[key]);

    root->setProperty ("meta", juce::var (metaObject));
    root->setProperty ("spread", "half the interquartile range");
    root->setProperty ("figures", rows);
    root->setProperty ("notes", notes["run"]);

    jsonFile.getParentDirectory().createDirectory();

    if (! jsonFile.replaceWithText (juce::JSON::toString (juce::var (root)) + "\n"))
    {
        std::cerr << "corvel-bench-report: cannot write " << jsonFile.getFullPathName() << std::endl;
        return 2;
    }

    std::cout << "\nwritten to " << jsonFile.getFullPathName() << std::endl;
    return goalsMet ? 0 : 1;
}
