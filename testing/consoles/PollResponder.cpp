/*
 * Answers datagrams from one worker thread, which alone uses the socket once the constructor has
 * bound it. Each round waits briefly for a datagram, records it, sends the replies, then sends
 * junk if that is due. The lock guards the polls and replies shared with the test's thread; the
 * stop flag and the flood interval are atomics.
 */
#include "PollResponder.h"

#include "link/LpNet.h"

#include <algorithm>

PollResponder::PollResponder()
{
    bound = socket.isOpen() && socket.bind (0, LpNet::discoveryPort);

    if (bound)
        worker = std::thread ([this]
            { serve(); });
}

PollResponder::~PollResponder()
{
    stopping = true;

    if (worker.joinable())
        worker.join();
}

void PollResponder::setReplies (std::vector<Bytes> newReplies)
{
    const std::lock_guard<std::mutex> guard (lock);
    replies = std::move (newReplies);
}

void PollResponder::setFloodInterval (int intervalMs)
{
    floodIntervalMs = intervalMs;
}

std::vector<PollResponder::Poll> PollResponder::getPolls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return polls;
}

size_t PollResponder::getPollCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return polls.size();
}

bool PollResponder::waitForPolls (size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (getPollCount() < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

void PollResponder::serve()
{
    juce::uint32 lastAddress = 0;
    int lastPort = 0;
    bool haveSender = false;
    auto nextFlood = std::chrono::steady_clock::now();

    while (! stopping)
    {
        const int interval = floodIntervalMs;

        // The wait is capped at 20 ms so that the destructor's stop flag is noticed soon. An
        // interval of 5 shortens it to 5, while with 100 it stays 20 and the junk goes out on a
        // later round.
        if (socket.waitReadable (interval > 0 ? std::min (interval, 20) : 20))
        {
            unsigned char buffer[2048];
            juce::uint32 address = 0;
            int port = 0;
            const auto got = socket.receiveFrom (buffer, sizeof (buffer), address, port);

            if (got >= 0)
            {
                std::vector<Bytes> toSend;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    polls.push_back ({ std::chrono::steady_clock::now(), address, port, Bytes (buffer, buffer + got) });
                    // Copied so that sending happens without the lock; a setReplies() call made
                    // meanwhile counts from the next datagram.
                    toSend = replies;
                }

                for (const auto& reply : toSend)
                    socket.sendTo (reply.data(), (int) reply.size(), address, port);

                lastAddress = address;
                lastPort = port;
                haveSender = true;
            }
        }

        if (interval > 0 && haveSender && std::chrono::steady_clock::now() >= nextFlood)
        {
            static const unsigned char junk[] = { 'j', 'u', 'n', 'k' };
            socket.sendTo (junk, sizeof (junk), lastAddress, lastPort);
            // Counted from now, so a late round is not made up for with a burst.
            nextFlood = std::chrono::steady_clock::now() + std::chrono::milliseconds (interval);
        }
    }
}
