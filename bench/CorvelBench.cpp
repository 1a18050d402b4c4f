// corvel-bench: the in-process figures of `make bench`, each against a floor
// measured in the same run.
//
// corvel-bench --help lists the modes and options.
//
// Starts LpNet, so it runs only inside scripts/in-netns.sh.

#include "BareClient.h"
#include "BenchConsole.h"
#include "DelayRelay.h"
#include "SampleLog.h"
#include "SampleReporter.h"

#include "link/LpNet.h"
#include "ui/LivePanelComponent.h"

#include <CLI/CLI.hpp>
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef CORVEL_CONSOLE_PATH
#error "CORVEL_CONSOLE_PATH must name the corvel-console executable"
#endif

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
    std::string consoleAddress = "127.0.0.1";
    std::string localAddress = "127.0.0.1";
    int runs = 8;
    int delayMs = 10;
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

struct Frame
{
    unsigned char bytes[6];
};

Frame frame (unsigned char code, int first)
{
    return { { 0xff, code, (unsigned char) ((first >> 7) & 0x7f), (unsigned char) (first & 0x7f), 0, 0 } };
}

constexpr size_t pageReplySize = 3;
constexpr size_t recallReplySize = 2 + nameLength + 1;

// The floor of one refresh: the same queries, made by the bare client.
bool bareRefresh (BareClient& bare, int recalls)
{
    const auto page = frame (0x13, 0);

    if (! bare.roundTrip (page.bytes, 6, pageReplySize))
        return false;

    for (int i = 0; i < recalls; ++i)
    {
        const auto recall = frame (0x15, i);

        if (! bare.roundTrip (recall.bytes, 6, recallReplySize))
            return false;
    }

    return true;
}

// A panel in the given layout, its first refresh checked against the show.
std::unique_ptr<LivePanelComponent> makePanel (LpNet& net, int width, int height, int expectedNames)
{
    auto panel = std::make_unique<LivePanelComponent> (&net);
    panel->setSize (width, height);
    panel->updatePage();

    int named = 0;

    for (auto* child : panel->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText().length() == nameLength && label->getText().startsWith ("Page01 Recall "))
                ++named;

    if (named != expectedNames || ! net.isConnected())
    {
        fail ("a " + std::to_string (width) + "x" + std::to_string (height) + " panel showed "
              + std::to_string (named) + " recall names, expected " + std::to_string (expectedNames));
        return nullptr;
    }

    return panel;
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

    const auto gmFrame = frame (0x00, 8192);

    registerBenchmark ("command.ours", [&]
        { return net.setGM (8192) && console.waitForLine ("\"command\":\"gmLevel\"", 5000); });
    registerBenchmark ("command.floor", [&]
        { return bare.send (gmFrame.bytes, 6) && console.waitForLine ("\"command\":\"gmLevel\"", 5000); });

    return runBenchmarks (samples);
}

//==============================================================================
// 2 and 3. Query round trips and whole refreshes against the same exchanges
// made by a bare client of the same (quiet) console.
int benchQueries (const Options& options, SampleLog& samples)
{
    const auto show = writeShow();
    BenchConsole console;

    if (! console.start (options.console, { "--port", "0", "--quiet", "--show", show->getFile().getFullPathName().toStdString() }))
        return fail ("the console did not start");

    LpNet net;
    BareClient bare;

    if (! waitConnected (net) || ! bare.connect ("127.0.0.1", console.getTcpPort()))
        return fail ("could not connect to the console");

    auto portrait = makePanel (net, 320, 450, 12);
    auto wide = makePanel (net, 1200, 800, 48);

    if (portrait == nullptr || wide == nullptr)
        return 1;

    const auto pageFrame = frame (0x13, 0);
    const auto recallFrame = frame (0x15, 5);

    registerBenchmark ("page.ours", [&]
        { int page = -1; return net.getPage (&page) && page == 0; });
    registerBenchmark ("page.floor", [&]
        { return bare.roundTrip (pageFrame.bytes, 6, pageReplySize); });
    registerBenchmark ("recall.ours", [&]
        { LpNet::RecallInfo info; return net.getRecall (5, info) && info.name.length() == nameLength; });
    registerBenchmark ("recall.floor", [&]
        { return bare.roundTrip (recallFrame.bytes, 6, recallReplySize); });
    registerBenchmark ("refresh12.ours", [&]
        { portrait->updatePage(); return net.isConnected(); });
    registerBenchmark ("refresh12.floor", [&]
        { return bareRefresh (bare, 12); });
    registerBenchmark ("refresh48.ours", [&]
        { wide->updatePage(); return net.isConnected(); });
    registerBenchmark ("refresh48.floor", [&]
        { return bareRefresh (bare, 48); });

    return runBenchmarks (samples);
}

//==============================================================================
// 4. From the console's start, with the search already running, until the
// link reports the connection. The floor is the search's own pacing: its
// 500 ms pause, then 250 ms for every interface polled before the console's.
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

    const double floorMs = 500.0 + 250.0 * before;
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
// 6. Over a link with added delay: how long one refresh holds the message
// thread, in each layout, against the same queries from a bare client.
int benchSlow (const Options& options, SampleLog& samples)
{
    const auto show = writeShow();
    const bool useRelay = options.consoleNetns.empty();
    std::unique_ptr<DelayRelay> relay;
    std::vector<std::string> args { "--port", "0", "--quiet", "--show", show->getFile().getFullPathName().toStdString() };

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

    LpNet net;
    BareClient bare;

    if (! waitConnected (net))
        return fail ("the link did not connect");

    if (! (relay != nullptr ? bare.connect ("127.0.0.1", relay->getPort())
                            : bare.connect (options.consoleAddress, console.getTcpPort())))
        return fail ("the bare client could not connect");

    auto portrait = makePanel (net, 320, 450, 12);
    auto wide = makePanel (net, 1200, 800, 48);

    if (portrait == nullptr || wide == nullptr)
        return 1;

    struct Layout
    {
        const char* key;
        LivePanelComponent* panel;
        int recalls;
    };

    for (const auto& layout : { Layout { "slow12", portrait.get(), 12 }, Layout { "slow48", wide.get(), 48 } })
    {
        std::vector<double> ours, floor;

        for (int run = 0; run < options.runs; ++run)
        {
            auto start = Clock::now();
            layout.panel->updatePage();
            ours.push_back (millisecondsSince (start));

            start = Clock::now();

            if (! bareRefresh (bare, layout.recalls))
                return fail ("the bare client lost the console");

            floor.push_back (millisecondsSince (start));

            if (! net.isConnected())
                return fail ("the link dropped during a slow refresh");
        }

        for (size_t i = 0; i < ours.size(); ++i)
        {
            samples.add (std::string (layout.key) + ".ours", "ms", ours[i]);
            samples.add (std::string (layout.key) + ".floor", "ms", floor[i]);
        }

        std::cout << layout.key << ": longest refresh " << juce::String (*std::max_element (ours.begin(), ours.end()), 1)
                  << " ms, longest bare sequence " << juce::String (*std::max_element (floor.begin(), floor.end()), 1)
                  << " ms over " << options.runs << " runs" << std::endl;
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

    app.add_option ("mode", options.mode, "command: command frame until read; queries: query round trips, refresh; connect: time to connect; "
                                          "slow: refresh over a slow link; stamp: copy stdin to stdout, each line prefixed with the wall-clock "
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
    app.add_option ("--console-address", options.consoleAddress, "reach the console at this address")
        ->type_name ("A.B.C.D")
        ->capture_default_str();
    app.add_option ("--local-address", options.localAddress, "our address on the console's network")
        ->type_name ("A.B.C.D")
        ->capture_default_str();
    app.add_option ("--delay-ms", options.delayMs, "slow: delay of every reply, added by a relay when there is no namespace")
        ->check (CLI::Range (0, 60000))
        ->capture_default_str();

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

    // LpNet broadcasts discovery polls: never on a real network.
    if (std::getenv ("CORVEL_PRIVATE_NETNS") == nullptr)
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
