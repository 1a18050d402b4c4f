// corvel-bench: the in-process figures of `make bench`, each against a floor
// measured in the same run.
//
// corvel-bench --help lists the modes and options.
//
// Starts LpNet, so it runs only inside scripts/in-netns.sh.

#include "BareClient.h"
#include "BenchConsole.h"
#include "DelayRelay.h"
#include "Heartbeat.h"
#include "SampleLog.h"
#include "SampleReporter.h"
#include "ThreadHop.h"

#include "link/LpNet.h"
#include "network/PrivateNetwork.h"
#include "ui/LivePanelComponent.h"
#include "wire/WireFrames.h"

#include <CLI/CLI.hpp>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef CORVEL_CONSOLE_PATH
#error "CORVEL_CONSOLE_PATH must name the corvel-console executable"
#endif

namespace juce
{
// One step of JUCE's own event loop (juce_linux_Messaging.cpp), as
// MessageManager::runDispatchLoop() takes it: waits for the next message and
// delivers it. runDispatchLoopUntil() sleeps a whole millisecond whenever the
// queue is empty, several times as long as a whole round on loopback takes.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

struct Options
{
    std::string mode;
    std::string samples;
    std::string console = CORVEL_CONSOLE_PATH;
    std::string label = "first";
    std::string consoleNetns;
    std::string localAddress = "127.0.0.1";
    int runs = 8;
    int delayMs = 10;
    bool window = false;
    std::vector<std::string> benchmarkFlags; // Google Benchmark's own, passed on
};

constexpr int connectTimeoutMs = 15000;
constexpr int nameLength = 16;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Every recall of the show carries a name of exactly 16 characters.
juce::String recallName (int page, int recall)
{
    return juce::String::formatted ("Page%02d Recall %02d", page + 1, recall + 1);
}

std::unique_ptr<juce::TemporaryFile> writeShow()
{
    auto show = std::make_unique<juce::TemporaryFile> (".txt");
    juce::StringArray names;

    for (int page = 0; page < 24; ++page)
        for (int recall = 0; recall < 48; ++recall)
            names.add (recallName (page, recall));

    jassert (names[0].length() == nameLength);
    show->getFile().replaceWithText (names.joinIntoString ("\n") + "\n");
    return show;
}

std::vector<std::string> consolePrefix (const Options& options)
{
    if (options.consoleNetns.empty())
        return {};

    return { "nsenter", "-t", options.consoleNetns, "-n" };
}

bool waitConnected (LpNet& net)
{
    const auto start = Clock::now();

    while (! net.isConnected())
    {
        if (millisecondsSince (start) > connectTimeoutMs)
            return false;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
}

// Reports why a benchmark cannot go on; its result is the exit status.
int fail (const std::string& message)
{
    std::cerr << "corvel-bench: " << message << std::endl;
    return 1;
}

// The reply sizes the bare client waits for: a page, and a recall with a name of nameLength.
const size_t pageReplySize = WireFrames::pageReply (0).size();
const size_t recallReplySize = WireFrames::recallReply (false, std::string (nameLength, 'n')).size();

// The floor of one round: the page query and the recall queries written back
// to back in one send, then all their replies read, by the bare client.
struct BareRound
{
    // A round as the panel asks it: the page, the recalls, the page again.
    explicit BareRound (int recalls)
        : frames (WireFrames::make (WireFrames::pageQuery)),
          replySize (2 * pageReplySize + (size_t) recalls * recallReplySize)
    {
        for (int i = 0; i < recalls; ++i)
            frames = WireFrames::concat (frames, WireFrames::make (WireFrames::recallQuery, i));

        frames = WireFrames::concat (frames, WireFrames::make (WireFrames::pageQuery));
    }

    bool run (BareClient& bare) const { return bare.send (frames.data(), frames.size()) && bare.receive (replySize); }

    // The same queries as round trips one after another, as a client reading
    // on its message thread would make them.
    bool runOneAtATime (BareClient& bare) const
    {
        for (size_t at = 0; at < frames.size(); at += WireFrames::frameSize)
            if (! bare.roundTrip (frames.data() + at, WireFrames::frameSize, frames[at + 1] == WireFrames::pageQuery ? pageReplySize : recallReplySize))
                return false;

        return true;
    }

    WireFrames::Bytes frames;
    size_t replySize;
};

// Runs the message loop (coarsely) until the condition holds or the time is up.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto start = Clock::now();

    while (! done())
    {
        if (millisecondsSince (start) > timeoutMs)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Delivers messages as JUCE's event loop does, waking for each at once, until
// the condition holds. Only while messages are sure to come: the replies of a
// round in flight (the link answers or fails every query), a ThreadHop's
// answer, or a Heartbeat.
void dispatchUntil (const std::function<bool()>& done)
{
    while (! done())
        juce::dispatchNextMessageOnSystemQueue (false);
}

// A live panel with a link and a mirror of its own (a link has one
// listener), as the application has them, but with the link's round clock
// held still: a round goes only when the bench asks for one, so the rounds
// timed are the mirror's own and nothing else is on the wire meanwhile.
// Members go in reverse: the panel before its mirror, the mirror before its
// link.
struct LivePanel
{
    static LpNet::Hooks stillClock()
    {
        LpNet::Hooks hooks;
        hooks.roundClock = []
        { return (juce::uint32) 0; };
        return hooks;
    }

    std::unique_ptr<LpNet> net = std::make_unique<LpNet> (stillClock());
    std::unique_ptr<ConsoleMirror> mirror = std::make_unique<ConsoleMirror> (*net);
    std::unique_ptr<LivePanelComponent> panel = std::make_unique<LivePanelComponent> (*mirror);

    const ConsoleMirror::Snapshot& state() const { return mirror->getSnapshot(); }

    // One round of the mirror, from the call until the mirror has taken every
    // reply and told the panel, which has drawn what changed.
    bool round()
    {
        const auto before = mirror->getRoundsTaken();
        mirror->refreshNow();
        dispatchUntil ([&]
            { return mirror->getRoundsTaken() != before || ! net->isConnected(); });
        return net->isConnected();
    }
};

int countNamedLabels (LivePanelComponent& panel)
{
    int named = 0;

    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText().length() == nameLength && label->getText().startsWith ("Page01 Recall "))
                ++named;

    return named;
}

// A panel in the given layout, connected, its first round shown and checked
// against the show. With a screen position it is a window of its own there,
// so it paints.
std::unique_ptr<LivePanel> makePanel (int width, int height, int expectedNames, std::optional<juce::Point<int>> onScreen = {})
{
    auto live = std::make_unique<LivePanel>();
    auto& panel = *live->panel;
    panel.setSize (width, height);

    if (onScreen)
    {
        panel.setTopLeftPosition (*onScreen);
        panel.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar); // a main window, as the application's
        panel.setVisible (true);
    }

    const bool shown = pumpUntil ([&]
        { return live->state().connected && countNamedLabels (panel) == expectedNames; },
        connectTimeoutMs);

    if (! shown)
    {
        fail ("a " + std::to_string (width) + "x" + std::to_string (height) + " panel showed "
              + std::to_string (countNamedLabels (panel)) + " recall names, expected " + std::to_string (expectedNames));
        return nullptr;
    }

    return live;
}

template <typename Body>
void registerBenchmark (const std::string& name, Body body)
{
    benchmark::RegisterBenchmark (name.c_str(), [body] (benchmark::State& state)
        {
            for (auto _ : state)
                if (! body())
                {
                    state.SkipWithError ("the exchange failed");
                    break;
                } })
        ->UseRealTime()
        ->Unit (benchmark::kMicrosecond);
}

int runBenchmarks (SampleLog& samples)
{
    SampleReporter reporter (samples);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

//==============================================================================
// 1. One command frame, from the call until the console has read it (its
// event line arrives). The floor writes the same frame from a bare socket to
// the same console, so only the client differs.
int benchCommand (const Options& options, SampleLog& samples)
{
    const auto show = writeShow();
    BenchConsole console;

    if (! console.start (options.console, { "--port", "0", "--show", show->getFile().getFullPathName().toStdString() }))
        return fail ("the console did not start");

    LpNet net;
    BareClient bare;

    if (! waitConnected (net) || ! bare.connect ("127.0.0.1", console.getTcpPort()))
        return fail ("could not connect to the console");

    const auto gmFrame = WireFrames::make (WireFrames::gmLevel, 8192);

    registerBenchmark ("command.ours", [&]
        { return net.setGM (8192) && console.waitForLine ("\"command\":\"gmLevel\"", 5000); });
    registerBenchmark ("command.floor", [&]
        { return bare.send (gmFrame.data(), gmFrame.size()) && console.waitForLine ("\"command\":\"gmLevel\"", 5000); });

    return runBenchmarks (samples);
}

//==============================================================================
// 2 and 3. Query round trips, and whole rounds (the page and every visible
// recall, pipelined) against the same exchanges made by a bare client of the
// same (quiet) console. A round also crosses from the message thread to the
// link thread and back, which the bare client never does: that bare hop is
// timed here too, its message loop run as a round's is.
int benchQueries (const Options& options, SampleLog& samples)
{
    const auto show = writeShow();
    BenchConsole console;

    if (! console.start (options.console, { "--port", "0", "--quiet", "--show", show->getFile().getFullPathName().toStdString() }))
        return fail ("the console did not start");

    auto portrait = makePanel (320, 450, LivePanelComponent::recallsPerBank);
    auto wide = makePanel (1200, 800, ConsoleMirror::numRecalls);
    BareClient bare;

    if (portrait == nullptr || wide == nullptr)
        return 1;

    if (! bare.connect ("127.0.0.1", console.getTcpPort()))
        return fail ("could not connect to the console");

    ThreadHop hop;

    if (! hop.isReady())
        return fail ("the thread of the bare hop did not start");

    auto& net = *portrait->net;
    const auto pageFrame = WireFrames::make (WireFrames::pageQuery);
    const auto recallFrame = WireFrames::make (WireFrames::recallQuery, 5);
    const BareRound bare12 (LivePanelComponent::recallsPerBank), bare48 (ConsoleMirror::numRecalls);

    registerBenchmark ("page.ours", [&]
        { int page = -1; return net.getPage (&page) && page == 0; });
    registerBenchmark ("page.floor", [&]
        { return bare.roundTrip (pageFrame.data(), pageFrame.size(), pageReplySize); });
    registerBenchmark ("recall.ours", [&]
        { LpNet::RecallInfo info; return net.getRecall (5, info) && info.name.length() == nameLength; });
    registerBenchmark ("recall.floor", [&]
        { return bare.roundTrip (recallFrame.data(), recallFrame.size(), recallReplySize); });
    registerBenchmark ("refresh12.ours", [&]
        { return portrait->round(); });
    registerBenchmark ("refresh12.floor", [&]
        { return bare12.run (bare); });
    registerBenchmark ("refresh48.ours", [&]
        { return wide->round(); });
    registerBenchmark ("refresh48.floor", [&]
        { return bare48.run (bare); });
    registerBenchmark ("handoff", [&]
        {
            if (hop.hasFailed())
                return false;

            hop.send();
            dispatchUntil ([&]
                { return hop.isAnswered(); });
            return ! hop.hasFailed(); });
    registerBenchmark ("refresh12.serial", [&]
        { return bare12.runOneAtATime (bare); });
    registerBenchmark ("refresh48.serial", [&]
        { return bare48.runOneAtATime (bare); });

    return runBenchmarks (samples);
}

//==============================================================================
// 4. From the console's start, with the search already running, until the
// link reports the connection. The floor is the search's own pacing: its
// pause, then a reply wait for every interface polled before the console's.
int benchConnect (const Options& options, SampleLog& samples)
{
    juce::Array<IpAddress> addresses;
    IpAddress::findAllIpAddresses (addresses);

    int before = -1;

    for (int i = 0; i < addresses.size(); ++i)
        if (addresses[i].toString().toStdString() == options.localAddress)
            before = i;

    if (before < 0)
        return fail ("no local interface has the address " + options.localAddress);

    const double floorMs = LpNet::searchPauseMs + (double) LpNet::replyWaitMs * before;
    const auto key = "connect." + options.label;

    for (int run = 0; run < options.runs; ++run)
    {
        BenchConsole console;
        LpNet net;
        const auto start = Clock::now();

        if (! console.start (options.console, { "--port", "0", "--quiet" }, consolePrefix (options)))
            return fail ("the console did not start");

        if (! waitConnected (net))
            return fail ("the link did not connect");

        const auto elapsed = millisecondsSince (start);
        samples.add (key + ".ours", "ms", elapsed);
        samples.add (key + ".floor", "ms", floorMs);
        std::cout << key << " run " << run + 1 << ": " << juce::String (elapsed, 1) << " ms (floor "
                  << floorMs << " ms, " << before << " interface(s) polled first)" << std::endl;
    }

    return 0;
}

//==============================================================================
// 6. Over a link with added delay: the longest time the message thread is
// kept busy while a round is in flight and its replies are shown, in each
// layout, told by a Heartbeat. Before each round the console's desk puts every
// recall on (or off), so every tile of the round changes and is drawn anew:
// the most a round can cost, after a pause as a desk change comes. The
// reference is the same Heartbeat over as long a stretch with no round, just
// after.
int benchSlow (const Options& options, SampleLog& samples)
{
    const auto show = writeShow();
    const bool useRelay = options.consoleNetns.empty();
    std::unique_ptr<DelayRelay> relay;
    // Queries hidden: the output is read only for the desk's own lines.
    std::vector<std::string> args { "--port", "0", "--hide-queries", "--show", show->getFile().getFullPathName().toStdString() };

    if (useRelay)
    {
        relay = std::make_unique<DelayRelay> (std::chrono::milliseconds (options.delayMs));

        if (relay->getPort() == 0)
            return fail ("the delaying relay could not listen");

        args.push_back ("--advertise-port");
        args.push_back (std::to_string (relay->getPort()));
    }

    BenchConsole console;

    if (! console.start (options.console, args, consolePrefix (options)))
        return fail ("the console did not start");

    if (relay != nullptr)
        relay->setTargetPort (console.getTcpPort());

    // On the screen when asked, so each round's tiles are painted too. JUCE
    // ignores X errors in an application (a bare X server with no window
    // manager lacks atoms it names), but outside one Xlib's own handler would
    // end the program at the first: ignored here as the application does.
    const bool onScreen = options.window;

    if (onScreen)
        XSetErrorHandler ([] (Display*, XErrorEvent*)
            { return 0; });

    auto portrait = makePanel (320, 450, LivePanelComponent::recallsPerBank, onScreen ? std::optional (juce::Point<int> (0, 0)) : std::nullopt);
    auto wide = makePanel (1200, 800, ConsoleMirror::numRecalls, onScreen ? std::optional (juce::Point<int> (340, 0)) : std::nullopt);

    if (portrait == nullptr || wide == nullptr)
        return 1;

    Heartbeat heartbeat (std::chrono::milliseconds (1));
    constexpr int afterRoundMs = 150; // the repaint that a round's replies ask for comes a frame or so later
    // A desk change usually comes after a quiet while, in which a JUCE window
    // lets its unused back buffer go (after 3 s, patches/juce/0001): the paint
    // that follows must make a new one, so each round comes after such a pause.
    constexpr int pauseMs = 4000;
    bool active = false;

    // Every recall of the page on, or off, at the console's desk.
    const auto playDesk = [&]
    {
        active = ! active;
        const std::string command = active ? "on " : "off ";

        for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
            if (! console.writeLine (command + std::to_string (recall)))
                return false;

        const auto last = "\"line\":\"" + command + std::to_string (ConsoleMirror::numRecalls - 1) + "\"";
        return console.waitForLine (last.c_str(), 10000);
    };

    const auto longestBusyFor = [&] (double ms)
    {
        heartbeat.restart();
        const auto start = Clock::now();
        dispatchUntil ([&]
            { return millisecondsSince (start) >= ms; });
        return heartbeat.getLongestLateMs();
    };

    struct Layout
    {
        const char* key;
        LivePanel& live;
        int lastTile;
    };

    for (const auto& layout : { Layout { "slow12", *portrait, LivePanelComponent::recallsPerBank - 1 }, Layout { "slow48", *wide, ConsoleMirror::numRecalls - 1 } })
    {
        std::vector<double> ours, idle, roundMs;

        // The desk turns every tile of this panel over, from what it shows now.
        active = layout.live.state().recalls[0].active;

        // The first round of a layout is kept apart: the first change it
        // draws, it pays once for what later rounds find ready.
        for (int run = 0; run <= options.runs; ++run)
        {
            if (! playDesk())
                return fail ("the console's desk did not take its lines");

            longestBusyFor (pauseMs);
            heartbeat.restart();
            const auto start = Clock::now();

            if (! layout.live.round())
                return fail ("the link dropped during a slow round");

            const auto took = millisecondsSince (start);
            dispatchUntil ([&]
                { return millisecondsSince (start) >= took + afterRoundMs; });

            if (layout.live.state().recalls[0].active != active || layout.live.state().recalls[(size_t) layout.lastTile].active != active)
                return fail ("a round did not show what the desk had changed");

            if (run == 0)
            {
                samples.add (std::string (layout.key) + ".first", "ms", heartbeat.getLongestLateMs());
                continue;
            }

            ours.push_back (heartbeat.getLongestLateMs());
            roundMs.push_back (took);
            idle.push_back (longestBusyFor (took + afterRoundMs));
        }

        for (size_t i = 0; i < ours.size(); ++i)
        {
            samples.add (std::string (layout.key) + ".ours", "ms", ours[i]);
            samples.add (std::string (layout.key) + ".floor", "ms", idle[i]);
            samples.add (std::string (layout.key) + ".round", "ms", roundMs[i]);
        }

        std::cout << layout.key << (onScreen ? " (on the screen)" : " (off the screen)") << ": longest message-thread block "
                  << juce::String (*std::max_element (ours.begin(), ours.end()), 1) << " ms with a round, "
                  << juce::String (*std::max_element (idle.begin(), idle.end()), 1) << " ms without; rounds took "
                  << juce::String (*std::min_element (roundMs.begin(), roundMs.end()), 1) << " to "
                  << juce::String (*std::max_element (roundMs.begin(), roundMs.end()), 1) << " ms over " << options.runs << " runs" << std::endl;
    }

    return 0;
}

//==============================================================================
// Times the lines of a console's output as they come, for the shell's timings
// of the whole application (the same clock as bash's $EPOCHREALTIME).
int stampLines()
{
    std::string line;

    while (std::getline (std::cin, line))
    {
        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        std::printf ("%lld.%06ld %s\n", (long long) now.tv_sec, now.tv_nsec / 1000, line.c_str());
        std::fflush (stdout);
    }

    return 0;
}

// Fills options from the command line. Returns an exit status when the
// program should stop there: 0 after --help, 2 for bad arguments.
std::optional<int> parse (int argc, char** argv, Options& options)
{
    CLI::App app { "The in-process figures of make bench, each against a floor measured in the same run. "
                   "Starts LpNet, so it runs only inside scripts/in-netns.sh.",
        "corvel-bench" };
    app.footer ("Google Benchmark's own flags (--benchmark_NAME=VALUE) are passed on; command and queries use them.");
    app.allow_extras();

    app.add_option ("mode", options.mode, "command: command frame until read; queries: query round trips, rounds; connect: time to connect; "
                                          "slow: the message thread during rounds over a slow link; stamp: copy stdin to stdout, each line prefixed with the wall-clock "
                                          "time it was read (seconds)")
        ->required()
        ->check (CLI::IsMember ({ "command", "queries", "connect", "slow", "stamp" }));
    app.add_option ("--samples", options.samples, "append the raw figures to FILE")->type_name ("FILE");
    app.add_option ("--console", options.console, "the simulated console to start")
        ->type_name ("PATH")
        ->capture_default_str();
    app.add_option ("--runs", options.runs, "connect, slow: how many runs")
        ->check (CLI::Range (1, 1000000))
        ->capture_default_str();
    app.add_option ("--label", options.label, "connect: name of the figures")
        ->type_name ("NAME")
        ->capture_default_str();
    app.add_option ("--console-netns", options.consoleNetns, "run the console in the network namespace of process PID")
        ->type_name ("PID");
    app.add_option ("--local-address", options.localAddress, "our address on the console's network")
        ->type_name ("A.B.C.D")
        ->capture_default_str();
    app.add_option ("--delay-ms", options.delayMs, "slow: delay of every reply, added by a relay when there is no namespace")
        ->check (CLI::Range (0, 60000))
        ->capture_default_str();
    app.add_flag ("--window", options.window, "slow: show each panel in a window of its own on DISPLAY, so its rounds are painted");

    try
    {
        app.parse (argc, argv);

        for (const auto& extra : app.remaining())
            if (extra.rfind ("--benchmark_", 0) != 0)
                throw CLI::ExtrasError ({ extra });
    }
    catch (const CLI::ParseError& e)
    {
        return app.exit (e) == 0 ? 0 : 2;
    }

    options.benchmarkFlags = app.remaining();
    return std::nullopt;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (const auto status = parse (argc, argv, options))
        return *status;

    if (options.mode == "stamp")
        return stampLines();

    // A console that ends early must fail a desk line, not end the benchmark.
    std::signal (SIGPIPE, SIG_IGN);

    // LpNet broadcasts discovery polls: never on a real network.
    // Only the mark is checked: scripts/bench.sh adds veth pairs of its own.
    if (! PrivateNetwork::isMarked())
    {
        std::cerr << "corvel-bench: run inside scripts/in-netns.sh" << std::endl;
        return 2;
    }

    std::vector<char*> benchmarkArgs { argv[0] };

    for (auto& flag : options.benchmarkFlags)
        benchmarkArgs.push_back (flag.data());

    auto benchmarkArgc = (int) benchmarkArgs.size();
    benchmark::Initialize (&benchmarkArgc, benchmarkArgs.data());

    if (benchmark::ReportUnrecognizedArguments (benchmarkArgc, benchmarkArgs.data()))
        return 2;

    juce::ScopedJuceInitialiser_GUI gui; // the panel needs the framework, not a display
    SampleLog samples (options.samples);

    if (options.mode == "command")
        return benchCommand (options, samples);

    if (options.mode == "queries")
        return benchQueries (options, samples);

    if (options.mode == "connect")
        return benchConnect (options, samples);

    return benchSlow (options, samples);
}
