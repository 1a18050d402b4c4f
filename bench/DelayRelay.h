#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/**
    A slow link in user space: a TCP relay on 127.0.0.1 in front of the
    console that passes what a client sends at once and holds back everything
    the console sends for a fixed delay, as a delaying queue on the console's
    outgoing interface would (one-way delay; the round trip grows by it).

    Used where the kernel offers no netem queueing discipline.
*/
class DelayRelay final
{
public:
    /** Starts listening on 127.0.0.1 (a free port) and serving at once. */
    explicit DelayRelay (std::chrono::microseconds delay);

    /** Stops serving and closes every connection. */
    ~DelayRelay();

    /** The relay's own port, 0 if it could not listen. */
    int getPort() const { return port; }

    /** The console's port on 127.0.0.1; set before the first client connects. */
    void setTargetPort (int consolePort) { targetPort = consolePort; }

private:
    using Clock = std::chrono::steady_clock;

    struct Held
    {
        Clock::time_point due;
        std::string bytes;
    };

    struct Pair
    {
        int client = -1;
        int console = -1;
        std::deque<Held> toClient; // console bytes waiting out the delay
        std::string toConsole;
        std::string dueToClient; // released but not yet accepted by the client socket
    };

    void serve();
    void accept();
    static void closePair (Pair& pair);

    std::atomic<int> targetPort { 0 };
    std::chrono::microseconds delay;
    int listener = -1;
    int port = 0;
    int wakeUp[2] = { -1, -1 };
    std::vector<std::unique_ptr<Pair>> pairs;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayRelay)
};
