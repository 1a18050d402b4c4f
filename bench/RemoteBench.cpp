// corvel-remote-bench: the web remote's figures of `make bench`, each against
// a floor or a reference measured in the same run.
//
//   latency  a tap from a device's page until the console read its frame,
//            against a bare WebSocket echo plus the window's own press; a
//            change at the console's desk until a device's state shows it,
//            against the same change reaching the mirror the window draws
//            from; one change fanned out to 16 devices.
//   idle     processor time, message-thread wake-ups and resident memory,
//            the mirror reading all 48 recalls as the wide window does, with
//            the server off and then on with 16 idle devices.
//   devices  (used by idle) pairs N devices and keeps their pages open.
//
// Starts LpNet, so it runs only inside scripts/in-netns.sh.

#include "BenchConsole.h"
#include "SampleLog.h"
#include "WebSocketEcho.h"
#include "mirror/ConsoleMirror.h"
#include "network/PrivateNetwork.h"
#include "remote/IoThread.h"
#include "remote/RemoteServer.h"
#include "remote/WebServer.h"
#include "web/WebClient.h"

#include <CLI/CLI.hpp>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#ifndef CORVEL_CONSOLE_PATH
#error "CORVEL_CONSOLE_PATH must name the corvel-console executable"
#endif

namespace juce
{
// One step of JUCE's own event loop, as MessageManager::runDispatchLoop()
// takes it: asleep until the next message, then delivers it. (The loop
// itself can be stopped only once in a process.)
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

// Runs the message loop as the application does until done is set (by a message).
void runLoopUntil (const std::atomic<bool>& done)
{
    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Options
{
    std::string mode, samples, console = CORVEL_CONSOLE_PATH, token;
    int runs = 200, deskRuns = 20, seconds = 60, port = 0, count = RemoteServer::maxDevices;
};

constexpr int waitMs = 10000;

// Between two taps of the same page, more than the server's flood guard allows for.
constexpr auto tapPause = std::chrono::milliseconds (1000 / WebServer::messagesPerSecond + 10);

// The recall the desk turns on and off (counted from 0, as the desk does).
constexpr int deskRecall = 5;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

int fail (const std::string& message)
{
    std::cerr << "corvel-remote-bench: " << message << std::endl;
    return 1;
}

// True when a state message shows the desk's recall on (or off).
bool showsDeskRecall (const std::string& state, bool on)
{
    const auto at = state.find ("{\"n\":" + std::to_string (deskRecall + 1) + ",");
    const auto active = at == std::string::npos ? std::string::npos : state.find ("\"active\":", at);
    return active != std::string::npos && state.compare (active + 9, on ? 4 : 5, on ? "true" : "false") == 0;
}

// Reads a page's messages until one shows the desk's recall so.
bool receiveDeskRecall (WebClient& page, bool on)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (waitMs);

    while (Clock::now() < deadline)
        if (const auto message = page.receive (waitMs); ! message.has_value())
            return false;
        else if (showsDeskRecall (*message, on))
            return true;

    return false;
}

std::unique_ptr<WebClient> openPage (int port, const std::string& token)
{
    WebClient pairing (port);

    if (! pairing.connect())
        return nullptr;

    const auto reply = pairing.get ("/pair/" + token);

    if (! reply.has_value() || reply->status != 303)
        return nullptr;

    auto page = std::make_unique<WebClient> (port);

    if (! page->connect() || ! page->openSocket (WebClient::sessionCookie (*reply)) || ! page->receive().has_value())
        return nullptr;

    return page;
}

/** Hears the mirror change the desk's recall: what the window's tile is drawn from. */
struct DeskWatcher final : ConsoleMirror::Listener
{
    juce::WaitableEvent changed;

    void mirrorChanged (const ConsoleMirror::Changes& changes) override
    {
        if (changes.recalls[deskRecall])
            changed.signal();
    }
};

/** The console, the link, the mirror (reading all 48 recalls, as the wide window does) and the server. */
struct RemoteRig
{
    // A quiet console prints nothing after it listens, so it can be left unread.
    bool start (const Options& options, bool quiet = false)
    {
        std::vector<std::string> args { "--port", "0" };

        if (quiet)
            args.push_back ("--quiet");

        if (! console.start (options.console, args))
            return false;

        net = std::make_unique<LpNet> ("127.0.0.1", console.getTcpPort());
        mirror = std::make_unique<ConsoleMirror> (*net);
        wide = std::make_unique<ConsoleMirror::Watch> (*mirror, std::bitset<ConsoleMirror::numRecalls>().set());
        server = std::make_unique<RemoteServer> (*mirror, io);
        mirror->addListener (&watcher);

        const auto deadline = Clock::now() + std::chrono::milliseconds (waitMs);

        while (! mirror->getSnapshot().connected && Clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return mirror->getSnapshot().connected;
    }

    bool serve()
    {
        if (! server->start (0, IpAddress::localhost).wasOk())
            return false;

        server->setPairingOpen (true);
        const auto address = server->getPairing().pairAddresses[0];
        token = address.fromLastOccurrenceOf ("/", false, false).toStdString();
        return true;
    }

    ~RemoteRig()
    {
        if (mirror != nullptr)
            mirror->removeListener (&watcher);

        server.reset();
        wide.reset();
        mirror.reset();
        net.reset();
    }

    BenchConsole console;
    std::unique_ptr<LpNet> net;
    std::unique_ptr<ConsoleMirror> mirror;
    std::unique_ptr<ConsoleMirror::Watch> wide;
    IoThread io;
    std::unique_ptr<RemoteServer> server;
    DeskWatcher watcher;
    std::string token;
};

// Runs work on a thread of its own while this (the message) thread runs
// JUCE's loop as the application does, asleep until a message comes.
int runBesideTheLoop (const std::function<int()>& work)
{
    int status = 1;
    std::atomic<bool> done { false };
    std::thread worker ([&]
        {
            status = work();
            juce::MessageManager::callAsync ([&done]
                { done = true; }); });
    runLoopUntil (done);
    worker.join();
    return status;
}

//==============================================================================
int benchLatency (const Options& options, SampleLog& samples)
{
    RemoteRig rig;

    if (! rig.start (options) || ! rig.serve())
        return fail ("the console, the mirror or the server did not start");

    const int port = rig.server->getPort();
    const auto token = rig.token;

    return runBesideTheLoop ([&]
        {
            auto page = openPage (port, token);
            WebSocketEcho echo;
            WebClient echoClient (echo.getPort());

            if (page == nullptr || echo.getPort() == 0 || ! echoClient.connect() || ! echoClient.openSocket ({}, std::string()))
                return fail ("could not open the pages");

            const std::string tap = R"({"cmd":"tap"})";
            const char* tapLine = "\"command\":\"tap\"";

            for (int i = 0; i < options.runs; ++i)
            {
                // At a person's pace: the server ends a page that floods.
                std::this_thread::sleep_for (tapPause);
                auto start = Clock::now();

                if (! page->send (tap) || ! rig.console.waitForLine (tapLine, waitMs))
                    return fail ("a tap from the page did not reach the console");

                samples.add ("remote.tap.ours", "us", microsecondsSince (start));

                // Each exchange starts from threads as asleep as the last one's.
                std::this_thread::sleep_for (tapPause);
                start = Clock::now();

                if (! echoClient.send (tap) || ! echoClient.receive (waitMs).has_value())
                    return fail ("the echo did not answer");

                samples.add ("remote.tap.echo", "us", microsecondsSince (start));

                std::this_thread::sleep_for (tapPause);
                start = Clock::now();
                juce::MessageManager::callAsync ([&rig]
                    { rig.mirror->tap(); });

                if (! rig.console.waitForLine (tapLine, waitMs))
                    return fail ("the window's tap did not reach the console");

                samples.add ("remote.tap.window", "us", microsecondsSince (start));
            }

            std::vector<std::unique_ptr<WebClient>> pages;
            pages.push_back (std::move (page));

            while ((int) pages.size() < RemoteServer::maxDevices)
                if (auto another = openPage (port, token))
                    pages.push_back (std::move (another));
                else
                    return fail ("could not open 16 pages");

            // The console's lines are read on, so that it never waits on a full pipe.
            std::atomic<bool> draining { true };
            std::thread drain ([&]
                {
                    while (draining)
                        rig.console.waitForLine ("\x01", 100);
                });
            const auto stopDraining = [&]
            {
                draining = false;
                drain.join();
            };

            // Each desk change is timed to the mirror (the window's tile), to one
            // device, and to the last of all 16.
            bool on = false;

            for (int i = 0; i < options.deskRuns; ++i)
            {
                on = ! on;
                rig.watcher.changed.reset();
                const auto start = Clock::now();

                // The desk counts recalls from 1.
                if (! rig.console.writeLine ((on ? "on " : "off ") + std::to_string (deskRecall + 1)))
                    return stopDraining(), fail ("the desk did not take the change");

                if (! rig.watcher.changed.wait (waitMs))
                    return stopDraining(), fail ("the mirror did not see the desk change");

                samples.add ("remote.desk.window", "ms", microsecondsSince (start) / 1000);

                for (size_t p = 0; p < pages.size(); ++p)
                {
                    if (! receiveDeskRecall (*pages[p], on))
                        return stopDraining(), fail ("a device did not get the desk change");

                    if (p == 0)
                        samples.add ("remote.desk.device", "ms", microsecondsSince (start) / 1000);
                }

                samples.add ("remote.fanout16", "ms", microsecondsSince (start) / 1000);
            }

            stopDraining();
            return 0; });
}

//==============================================================================
// Processor time of the whole process, in milliseconds.
double processMilliseconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A field of a /proc status file ("VmRSS:", "voluntary_ctxt_switches:").
long statusField (const std::string& file, const std::string& field)
{
    std::ifstream in (file);
    std::string line;

    while (std::getline (in, line))
        if (line.rfind (field, 0) == 0)
            return std::atol (line.c_str() + field.size());

    return -1;
}

struct IdleFigures
{
    double cpuMs, wakeupsPerSecond, rssKiB;
};

// The message loop left to itself for the given time (asleep but for what comes).
IdleFigures idleFor (int seconds)
{
    const auto threadStatus = "/proc/" + std::to_string (::getpid()) + "/task/" + std::to_string (::gettid()) + "/status";
    const auto cpuBefore = processMilliseconds();
    const auto wakeupsBefore = statusField (threadStatus, "voluntary_ctxt_switches:");

    std::atomic<bool> done { false };
    juce::Timer::callAfterDelay (seconds * 1000, [&done]
        { done = true; });
    runLoopUntil (done);

    return { (processMilliseconds() - cpuBefore) * 60.0 / seconds,
        (double) (statusField (threadStatus, "voluntary_ctxt_switches:") - wakeupsBefore) / seconds,
        (double) statusField ("/proc/self/status", "VmRSS:") };
}

int benchIdle (const Options& options, SampleLog& samples, const char* self)
{
    RemoteRig rig;

    if (! rig.start (options, true))
        return fail ("the console or the mirror did not start");

    // Settled: the first rounds done.
    idleFor (2);
    const auto off = idleFor (options.seconds);

    if (! rig.serve())
        return fail ("the server did not start");

    // The devices' pages live in a process of their own, so that their work
    // is not counted as the server's.
    ChildProcess devices;
    ChildProcess::Options childOptions;
    childOptions.output = ChildProcess::Stream::pipe;
    childOptions.signalOnOurEnd = SIGTERM;

    if (! devices.start ({ self, "devices", "--port", std::to_string (rig.server->getPort()), "--token", rig.token, "--count", std::to_string (options.count) }, childOptions))
        return fail ("the devices did not start");

    bool ready = false;

    runBesideTheLoop ([&]
        {
            while (const auto line = devices.readLine (waitMs))
                if ((ready = *line == "ready"))
                    break;

            return 0; });

    if (! ready)
        return fail ("the devices did not open their pages");

    idleFor (2);
    const auto on = idleFor (options.seconds);
    devices.stop();

    samples.add ("remote.idle.cpu.off", "ms", off.cpuMs);
    samples.add ("remote.idle.cpu.on", "ms", on.cpuMs);
    samples.add ("remote.idle.wakeups.off", "/s", off.wakeupsPerSecond);
    samples.add ("remote.idle.wakeups.on", "/s", on.wakeupsPerSecond);
    samples.add ("remote.rss.none", "KiB", off.rssKiB);
    samples.add ("remote.rss.16", "KiB", on.rssKiB);

    std::cout << "idle per 60 s: " << off.cpuMs << " ms off, " << on.cpuMs << " ms with " << options.count << " devices; message-thread wake-ups/s "
              << off.wakeupsPerSecond << " / " << on.wakeupsPerSecond << "; resident " << off.rssKiB << " / " << on.rssKiB << " KiB" << std::endl;
    return 0;
}

// Pages that stay open and answer pings, as idle phones do.
int runDevices (const Options& options)
{
    std::vector<std::unique_ptr<WebClient>> pages;

    for (int i = 0; i < options.count; ++i)
        if (auto page = openPage (options.port, options.token))
            pages.push_back (std::move (page));
        else
            return fail ("a device could not pair");

    std::cout << "ready" << std::endl;

    // Each page's read waits in turn, answering the server's pings.
    for (;;)
        for (auto& page : pages)
            page->receive (100);
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    std::string samplesPath;
    CLI::App app { "The web remote's figures of make bench. Starts LpNet, so it runs only inside scripts/in-netns.sh.", "corvel-remote-bench" };
    app.add_option ("mode", options.mode, "latency, idle or devices")->required()->check (CLI::IsMember ({ "latency", "idle", "devices" }));
    app.add_option ("--samples", options.samples, "append the raw figures to FILE")->type_name ("FILE");
    app.add_option ("--console", options.console, "the simulated console to start")->capture_default_str();
    app.add_option ("--runs", options.runs, "latency: taps timed (each exchange 50 ms after the last)")->capture_default_str();
    app.add_option ("--desk-runs", options.deskRuns, "latency: desk changes timed")->capture_default_str();
    app.add_option ("--seconds", options.seconds, "idle: how long each idle stretch is")->check (CLI::Range (1, 3600))->capture_default_str();
    app.add_option ("--port", options.port, "devices: the server's port");
    app.add_option ("--token", options.token, "devices: the pairing token");
    app.add_option ("--count", options.count, "idle, devices: how many devices")->capture_default_str();
    CLI11_PARSE (app, argc, argv);

    std::signal (SIGPIPE, SIG_IGN);

    if (options.mode == "devices")
        return runDevices (options);

    if (! PrivateNetwork::isMarked())
        return fail ("run inside scripts/in-netns.sh");

    juce::ScopedJuceInitialiser_GUI framework;
    SampleLog samples (options.samples);

    if (options.mode == "latency")
        return benchLatency (options, samples);

    return benchIdle (options, samples, argv[0]);
}
