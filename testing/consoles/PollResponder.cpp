#include "PollResponder.h"

#include "link/LpNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

PollResponder::PollResponder()
{
    handle = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (handle < 0)
        return;

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl (INADDR_ANY);
    local.sin_port = htons ((uint16_t) LpNet::discoveryPort);

    if (::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        ::close (handle);
        handle = -1;
        return;
    }

    worker = std::thread ([this]
        { serve(); });
}

PollResponder::~PollResponder()
{
    stopping = true;

    if (worker.joinable())
        worker.join();

    if (handle >= 0)
        ::close (handle);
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
    sockaddr_in lastSender {};
    bool haveSender = false;
    auto nextFlood = std::chrono::steady_clock::now();

    while (! stopping)
    {
        const int interval = floodIntervalMs;
        pollfd entry { handle, POLLIN, 0 };

        if (::poll (&entry, 1, interval > 0 ? std::min (interval, 20) : 20) > 0)
        {
            unsigned char buffer[2048];
            sockaddr_in sender {};
            socklen_t senderLength = sizeof (sender);
            const auto got = ::recvfrom (handle, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength);

            if (got >= 0)
            {
                std::vector<Bytes> toSend;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    polls.push_back ({ std::chrono::steady_clock::now(), ntohl (sender.sin_addr.s_addr), ntohs (sender.sin_port), Bytes (buffer, buffer + got) });
                    toSend = replies;
                }

                for (const auto& reply : toSend)
                    ::sendto (handle, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*> (&sender), senderLength);

                lastSender = sender;
                haveSender = true;
            }
        }

        if (interval > 0 && haveSender && std::chrono::steady_clock::now() >= nextFlood)
        {
            static const unsigned char junk[] = { 'j', 'u', 'n', 'k' };
            ::sendto (handle, junk, sizeof (junk), 0, reinterpret_cast<sockaddr*> (&lastSender), sizeof (lastSender));
            nextFlood = std::chrono::steady_clock::now() + std::chrono::milliseconds (interval);
        }
    }
}
