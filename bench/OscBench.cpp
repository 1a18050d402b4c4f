// corvel-osc-bench: what OSC costs, each figure against a floor taken in the
// same run. Runs only inside scripts/in-netns.sh (the link starts).
//
//   corvel-osc-bench [--idle SECONDS] [Google Benchmark flags]
//
// The benchmarks: an OSC command datagram to the frame at the console,
// against a bare program that turns the same datagram into the frame on a
// TCP connection of its own; a desk change to an OSC subscriber, against the
// same change reaching a listener of the mirror (what the window's tile
// hears), and the difference alone: the mirror's notification to the
// subscriber's datagram. With --idle: the processor time and the message thread's wake-ups
// over SECONDS with the mirror reading all 48 recalls, without OSC and with
// OSC and 8 subscribers, both scaled to a minute.

#include "BareClient.h"
#include "BenchConsole.h"

#include "consoles/ConsoleProcess.h"
#include "network/PrivateNetwork.h"
#include "remote/OscReader.h"
#include "remote/OscServer.h"
#include "remote/OscTransport.h"
#include "remote/OscWriter.h"
#include "wire/WireFrames.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace juce
{
// One step of JUCE's own event loop (juce_linux_Messaging.cpp): waits for the
// next message and delivers it, or returns at once when asked to.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;
using Argument = OscMessage::Argument;

constexpr int deadlineMs = 15000;
const auto tapFrame = WireFrames::make (WireFrames::tap);

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Delivers messages at once as they come (spinning) until the condition holds or the deadline. */
bool spinUntil (const std::function<bool()>& done)
{
    const auto start = Clock::now();

    while (! done())
    {
        if (secondsSince (start) * 1000 > deadlineMs)
            return false;

        juce::dispatchNextMessageOnSystemQueue (true);
    }

    return true;
}

int countFrames (ConsoleProcess& console, const WireFrames::Bytes& frame)
{
    return console.countEvents ([&] (const juce::var& e)
        { return ConsoleProcess::event ("frame") (e) && WireFrames::fromJson (e.getProperty ("bytes", {})) == frame; });
}

/** A console, a link, the mirror and the OSC server on the I/O thread, as Corvel runs them. */
struct Corvel final
{
    ConsoleProcess console;
    std::unique_ptr<LpNet> net;
    std::unique_ptr<ConsoleMirror> mirror;
    IoThread io;
    std::unique_ptr<OscServer> osc;

    bool start (bool withOsc)
    {
        if (! console.start ({ "--udp-port", "0" }))
            return false;

        net = std::make_unique<LpNet> ("127.0.0.1", console.getTcpPort());
        mirror = std::make_unique<ConsoleMirror> (*net);

        if (withOsc)
        {
            osc = std::make_unique<OscServer> (*mirror, io);

            if (! osc->start (0, {}).wasOk())
                return false;
        }

        return spinUntil ([this]
            { return mirror->getSnapshot().connected && mirror->getSnapshot().page >= 0; });
    }

    ~Corvel()
    {
        osc = nullptr;
        mirror = nullptr;
        net = nullptr;
    }
};

std::unique_ptr<juce::DatagramSocket> udpClient()
{
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    socket->bindToPort (0, "127.0.0.1");
    return socket;
}

void sendOsc (juce::DatagramSocket& socket, int port, const OscMessage& message)
{
    const auto bytes = OscWriter::message (message);
    socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
}

/** Reads what has come on socket, without waiting; true if a message at address carried value. */
bool readFor (juce::DatagramSocket& socket, const std::string& address, const Argument& value)
{
    std::uint8_t buffer[OscReader::maxPacketSize];
    bool seen = false;

    while (socket.waitUntilReady (true, 0) == 1)
    {
        const auto size = socket.read (buffer, (int) sizeof (buffer), false);
        OscReader::Packet packet;

        if (size > 0 && OscReader::read (buffer, (size_t) size, packet))
            for (const auto& m : packet.messages)
                seen = seen || (m.address == address && ! m.arguments.empty() && m.arguments[0] == value);
    }

    return seen;
}

//==============================================================================
void oscCommandToWire (benchmark::State& state)
{
    Corvel corvel;

    if (! corvel.start (true))
        return state.SkipWithError ("Corvel did not come up");

    auto client = udpClient();

    for (auto _ : state)
    {
        // Below the rate limit of one sender, which would drop the rest.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000 / OscTransport::requestsPerSecond + 2);
        corvel.console.clearEvents();
        const auto start = Clock::now();
        sendOsc (*client, corvel.osc->getPort(), { "/corvel/tap", {} });

        if (! spinUntil ([&]
                { return countFrames (corvel.console, tapFrame) > 0; }))
            return state.SkipWithError ("no frame");

        state.SetIterationTime (secondsSince (start));
    }
}

// The floor: a thread that turns each datagram into the frame on a bare TCP connection.
void bareDatagramToWire (benchmark::State& state)
{
    ConsoleProcess console;
    BareClient bare;

    if (! console.start ({ "--udp-port", "0" }) || ! bare.connect ("127.0.0.1", console.getTcpPort()))
        return state.SkipWithError ("no console");

    juce::DatagramSocket relay (false);
    relay.bindToPort (0, "127.0.0.1");
    std::atomic<bool> running { true };

    std::thread thread ([&]
        {
            std::uint8_t buffer[64];

            while (running)
                if (relay.waitUntilReady (true, 100) == 1 && relay.read (buffer, (int) sizeof (buffer), false) > 0)
                    bare.send (tapFrame.data(), tapFrame.size()); });

    auto client = udpClient();
    const auto message = OscWriter::message ({ "/corvel/tap", {} });

    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1000 / OscTransport::requestsPerSecond + 2)); // as paced as the other
        console.clearEvents();
        const auto start = Clock::now();
        client->write ("127.0.0.1", relay.getBoundPort(), message.data(), (int) message.size());

        while (countFrames (console, tapFrame) == 0)
            if (secondsSince (start) * 1000 > deadlineMs)
                break;

        state.SetIterationTime (secondsSince (start));
    }

    running = false;
    thread.join();
}

//==============================================================================
/** Flips recall 6 at the desk and times until what is timed has seen it. */
template <typename Seen>
void deskChange (benchmark::State& state, Corvel& corvel, Seen seen)
{
    bool active = corvel.mirror->getSnapshot().recalls[5].active;

    for (auto _ : state)
    {
        active = ! active;
        const auto start = Clock::now();

        if (! corvel.console.desk (active ? "on 6" : "off 6") || ! spinUntil ([&]
                { return seen (active); }))
            return state.SkipWithError ("the change never arrived");

        state.SetIterationTime (secondsSince (start));
    }
}

void deskChangeToSubscriber (benchmark::State& state)
{
    Corvel corvel;

    if (! corvel.start (true))
        return state.SkipWithError ("Corvel did not come up");

    auto subscriber = udpClient();
    sendOsc (*subscriber, corvel.osc->getPort(), { "/corvel/subscribe", {} });

    deskChange (state, corvel, [&] (bool active)
        { return readFor (*subscriber, "/corvel/out/recall/6/active", Argument::int32 (active ? 1 : 0)); });
}

/** Stamps the moment the mirror tells its listeners that recall 6 changed. */
struct ChangeStamp final : ConsoleMirror::Listener
{
    void mirrorChanged (const ConsoleMirror::Changes& changes) override
    {
        if (changes.recalls[5])
            stamp = Clock::now();
    }

    Clock::time_point stamp;
};

// The OSC hop alone: from the mirror's notification to the subscriber's datagram.
void mirrorChangeToSubscriber (benchmark::State& state)
{
    Corvel corvel;

    if (! corvel.start (true))
        return state.SkipWithError ("Corvel did not come up");

    ChangeStamp stamp;
    corvel.mirror->addListener (&stamp);
    auto subscriber = udpClient();
    sendOsc (*subscriber, corvel.osc->getPort(), { "/corvel/subscribe", {} });
    bool active = corvel.mirror->getSnapshot().recalls[5].active;

    for (auto _ : state)
    {
        active = ! active;

        if (! corvel.console.desk (active ? "on 6" : "off 6") || ! spinUntil ([&]
                { return readFor (*subscriber, "/corvel/out/recall/6/active", Argument::int32 (active ? 1 : 0)); }))
            return state.SkipWithError ("the change never arrived");

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - stamp.stamp).count());
    }

    corvel.mirror->removeListener (&stamp);
}

// The floor: a listener of the mirror, as the window's tile hears it, with the same watch.
void deskChangeToMirror (benchmark::State& state)
{
    Corvel corvel;

    if (! corvel.start (false))
        return state.SkipWithError ("Corvel did not come up");

    ConsoleMirror::Watch watch (*corvel.mirror, std::bitset<ConsoleMirror::numRecalls>().set());
    deskChange (state, corvel, [&] (bool active)
        { return corvel.mirror->getSnapshot().recalls[5].active == active; });
}

//==============================================================================
/** Voluntary context switches of the calling thread: each is a wake-up after a wait. */
long wakeUps()
{
    std::ifstream status ("/proc/thread-self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::stol (line.substr (line.find (':') + 1));

    return -1;
}

double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1e6;
}

/** Delivers messages as JUCE's event loop does, each as it comes, for seconds. */
void runLoopFor (double seconds)
{
    bool done = false;
    juce::Timer::callAfterDelay ((int) (seconds * 1000), [&done]
        { done = true; });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** The processor time and message-thread wake-ups of seconds of idling, per minute. */
std::pair<double, double> idleFor (double seconds)
{
    const auto cpu = processorSeconds();
    const auto woken = wakeUps();
    runLoopFor (seconds);
    const auto scale = 60.0 / seconds;
    return { (processorSeconds() - cpu) * 1000 * scale, (double) (wakeUps() - woken) * scale };
}

/**
    A quiet console (it prints nothing, so nothing here reads it) and Corvel's
    link and mirror reading all 48 recalls, with OSC and subscribers or without.
*/
std::optional<std::pair<double, double>> idleRun (double seconds, int subscribers)
{
    BenchConsole console;

    if (! console.start (CORVEL_CONSOLE_PATH, { "--udp-port", "0", "--quiet" }))
        return std::nullopt;

    LpNet net ("127.0.0.1", console.getTcpPort());
    ConsoleMirror mirror (net);
    IoThread io;
    OscServer osc (mirror, io);
    ConsoleMirror::Watch watch (mirror, std::bitset<ConsoleMirror::numRecalls>().set());
    std::vector<std::unique_ptr<juce::DatagramSocket>> sockets;

    if (subscribers > 0)
    {
        if (! osc.start (0, {}).wasOk())
            return std::nullopt;

        for (int i = 0; i < subscribers; ++i)
        {
            sockets.push_back (udpClient());
            sendOsc (*sockets.back(), osc.getPort(), { "/corvel/subscribe", {} });
        }
    }

    // Connected, every recall read, the subscriptions settled.
    if (! spinUntil ([&]
            { return mirror.getSnapshot().connected && mirror.getSnapshot().known.all(); }))
        return std::nullopt;

    runLoopFor (1.0);
    auto figures = idleFor (seconds);
    osc.stop();
    return figures;
}

int idle (double seconds)
{
    const auto without = idleRun (seconds, 0);
    const auto with = idleRun (seconds, 8);

    if (! without || ! with)
    {
        std::cerr << "corvel-osc-bench: Corvel did not come up" << std::endl;
        return 1;
    }

    std::cout << "idle, per minute                processor ms   message-thread wake-ups\n"
              << "mirror reading all 48           " << without->first << "   " << without->second << "\n"
              << "and OSC with 8 subscribers      " << with->first << "   " << with->second << "\n"
              << "difference                      " << with->first - without->first << "   " << with->second - without->second << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (! PrivateNetwork::isMarked())
    {
        std::cerr << "corvel-osc-bench: run inside scripts/in-netns.sh" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    if (argc == 3 && std::string (argv[1]) == "--idle")
        return idle (std::atof (argv[2]));

    benchmark::RegisterBenchmark ("osc/command_to_wire", oscCommandToWire)->UseManualTime()->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("osc/floor_bare_datagram_to_wire", bareDatagramToWire)->UseManualTime()->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("osc/desk_change_to_subscriber", deskChangeToSubscriber)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
    benchmark::RegisterBenchmark ("osc/floor_desk_change_to_mirror", deskChangeToMirror)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
    benchmark::RegisterBenchmark ("osc/mirror_change_to_subscriber", mirrorChangeToSubscriber)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (20);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
