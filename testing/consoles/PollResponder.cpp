#include "PollResponder.h"

#include "link/LpNet.h"

#include <algorithm>
#include <map>
#include <memory>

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

void PollResponder::setScript (Script newScript)
{
    const std::lock_guard<std::mutex> guard (lock);
    script = std::move (newScript);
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
    using Clock = std::chrono::steady_clock;

    struct Due
    {
        Clock::time_point at;
        Reply reply;
        juce::uint32 address;
        int port;
    };

    juce::uint32 lastAddress = 0;
    int lastPort = 0;
    bool haveSender = false;
    auto nextFlood = Clock::now();
    std::vector<Due> due; // scripted replies still to send, in order of time
    std::map<juce::uint32, std::unique_ptr<TestSocket>> senders; // by local address

    const auto sendDue = [&]
    {
        const auto now = Clock::now();

        while (! due.empty() && due.front().at <= now)
        {
            const auto& d = due.front();
            auto* from = &socket;

            if (d.reply.from != 0)
            {
                auto& sender = senders[d.reply.from];

                if (sender == nullptr)
                {
                    sender = std::make_unique<TestSocket> (TestSocket::Type::datagram);
                    sender->bind (d.reply.from, 0);
                }

                from = sender.get();
            }

            from->sendTo (d.reply.bytes.data(), (int) d.reply.bytes.size(), d.address, d.port);
            due.erase (due.begin());
        }
    };

    while (! stopping)
    {
        const int interval = floodIntervalMs;
        int waitMs = interval > 0 ? std::min (interval, 20) : 20;

        if (! due.empty())
            waitMs = (int) std::clamp<long long> (std::chrono::duration_cast<std::chrono::milliseconds> (due.front().at - Clock::now()).count(), 0, waitMs);

        const bool readable = waitMs > 0 ? socket.waitReadable (waitMs) : socket.waitReadable (0);
        sendDue();

        if (readable)
        {
            unsigned char buffer[2048];
            juce::uint32 address = 0;
            int port = 0;
            const auto got = socket.receiveFrom (buffer, sizeof (buffer), address, port);

            if (got >= 0)
            {
                std::vector<Bytes> toSend;
                Script answer;
                Poll poll;
                size_t number = 0;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    poll = { Clock::now(), address, port, Bytes (buffer, buffer + got) };
                    number = polls.size();
                    polls.push_back (poll);
                    toSend = replies;
                    answer = script;
                }

                if (answer != nullptr)
                {
                    for (auto& reply : answer (number, poll))
                        due.push_back ({ poll.time + std::chrono::milliseconds (reply.delayMs), std::move (reply), address, port });

                    std::stable_sort (due.begin(), due.end(), [] (const Due& a, const Due& b)
                        { return a.at < b.at; });
                    sendDue();
                }
                else
                {
                    for (const auto& reply : toSend)
                        socket.sendTo (reply.data(), (int) reply.size(), address, port);
                }

                lastAddress = address;
                lastPort = port;
                haveSender = true;
            }
        }

        if (interval > 0 && haveSender && std::chrono::steady_clock::now() >= nextFlood)
        {
            static const unsigned char junk[] = { 'j', 'u', 'n', 'k' };
            socket.sendTo (junk, sizeof (junk), lastAddress, lastPort);
            nextFlood = std::chrono::steady_clock::now() + std::chrono::milliseconds (interval);
        }
    }
}
