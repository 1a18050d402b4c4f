/*
 * Moves one client's bytes in both directions without ever waiting. Received bytes go straight
 * through the frame reader, while a reply passes two stages: held until its own due time, then
 * merged into a single byte stream. The owner asks isDue() or msUntilDue() when to call send(),
 * which releases what has fallen due and then writes. Endless name bytes are made up only when
 * both stages are empty.
 */
#include "ConsoleClient.h"

#include <algorithm>
#include <utility>

ConsoleClient::ConsoleClient (ConsolePlatform::Handle s, const Endpoint& p, int replyDelayMs, int byteDelayMs)
    : socket (s), peer (p), replyDelay (replyDelayMs), byteDelay (byteDelayMs)
{
}

ConsoleClient::~ConsoleClient()
{
    ConsolePlatform::close (socket);
}

ConsoleClient::ReadResult ConsoleClient::receive (std::vector<FrameReader::Item>& items, std::string& error)
{
    uint8_t data[4096];
    const auto received = ConsolePlatform::receive (socket, data, sizeof (data));

    switch (received.status)
    {
        case ConsolePlatform::Transfer::Status::done:
            items = reader.append (data, received.bytes);
            return ReadResult::data;

        case ConsolePlatform::Transfer::Status::tryLater:
            return ReadResult::nothing;

        case ConsolePlatform::Transfer::Status::ended:
            return ReadResult::closed;

        case ConsolePlatform::Transfer::Status::failed:
            break;
    }

    error = received.error;
    return ReadResult::failed;
}

void ConsoleClient::queue (const std::vector<uint8_t>& bytes, Clock::time_point queryArrived)
{
    // Replies queued earlier still go out, but none may join them now, or the stall would not be
    // silent and the close would be put off.
    if (isStalled() || closingReason)
        return;

    // The queue stays sorted only while callers pass arrival times that never go backwards;
    // releaseDueReplies() looks no further than the front.
    held.push_back ({ queryArrived + replyDelay, bytes });
}

void ConsoleClient::releaseDueReplies (Clock::time_point now)
{
    while (! held.empty() && held.front().dueAt <= now)
    {
        // A reply into an idle stream waits one byte delay from when it fell due.
        if (output.empty() && ! endless)
            nextByteAt = held.front().dueAt + byteDelay;

        const auto& bytes = held.front().bytes;
        output.insert (output.end(), bytes.begin(), bytes.end());
        held.pop_front();

        if (replyDelay.count() > 0)
            ++releasedCount;
    }
}

int ConsoleClient::takeReleasedCount()
{
    return std::exchange (releasedCount, 0);
}

std::optional<ConsoleClient::Clock::time_point> ConsoleClient::nextWriteAt() const
{
    const bool paced = byteDelay.count() > 0;

    // Endless name bytes only follow the replies still held.
    if (! output.empty() || (endless && held.empty()))
        return paced ? nextByteAt : Clock::time_point::min();

    // Must agree with releaseDueReplies(): a reply due at 1000 ms with a byte delay of 20 gives
    // 1020 in both places.
    if (! held.empty())
        return held.front().dueAt + byteDelay;

    return std::nullopt;
}

void ConsoleClient::stall (Clock::time_point now)
{
    stalledAt = now;
}

long long ConsoleClient::msSinceStall (Clock::time_point now) const
{
    if (! stalledAt)
        return -1;

    return std::chrono::duration_cast<std::chrono::milliseconds> (now - *stalledAt).count();
}

std::optional<std::string> ConsoleClient::dueToClose() const
{
    // Endless mode counts as output, so an endless client is never reported as due to close.
    if (hasOutput())
        return std::nullopt;

    return closingReason;
}

bool ConsoleClient::isDue (Clock::time_point now) const
{
    const auto at = nextWriteAt();
    return at.has_value() && now >= *at;
}

int ConsoleClient::msUntilDue (Clock::time_point now) const
{
    const auto at = nextWriteAt();

    if (! at)
        return -1;

    if (now >= *at)
        return 0;

    // Round up, so the loop does not wake a moment too early and spin.
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds> (*at - now).count();
    // 1200 microseconds become 2 ms.
    return (int) ((wait + 999) / 1000);
}

void ConsoleClient::refillEndless (size_t count)
{
    static const char pattern[] = "Endless Name ";

    // The count runs on between calls: 1024 bytes end 10 into the 13-character pattern, and the
    // next call resumes there.
    for (size_t i = 0; i < count; ++i)
        output.push_back ((uint8_t) pattern[endlessCount++ % (sizeof (pattern) - 1)]);
}

bool ConsoleClient::send (Clock::time_point now, std::string& error)
{
    // Comes before isDue(), which reads the nextByteAt that a release may set.
    releaseDueReplies (now);

    if (! isDue (now))
        return true;

    const bool paced = byteDelay.count() > 0;

    // Due with no output can only mean endless mode, as held replies whose time has come were just
    // released.
    if (output.empty())
        refillEndless (paced ? 1 : 1024);

    // With a delay, one byte per wake-up; without, as much as the socket takes.
    const size_t count = paced ? 1 : std::min<size_t> (output.size(), 4096);
    uint8_t chunk[4096];
    std::copy (output.begin(), output.begin() + (std::ptrdiff_t) count, chunk);

    const auto sent = ConsolePlatform::send (socket, chunk, count);

    // The bytes stay in output and remain due, so a later call tries them again.
    if (sent.status == ConsolePlatform::Transfer::Status::tryLater)
        return true;

    if (sent.status != ConsolePlatform::Transfer::Status::done)
    {
        error = sent.error;
        return false;
    }

    output.erase (output.begin(), output.begin() + (std::ptrdiff_t) sent.bytes);

    // Counted from now, so a late wake-up is not followed by a burst.
    if (paced)
        nextByteAt = now + byteDelay;

    return true;
}
