#pragma once

#include "ConsolePlatform.h"
#include "Endpoint.h"
#include "FrameReader.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

/** One TCP client of the console: its socket, the frames it sends and the
    reply bytes waiting to go back, held back by --reply-delay and paced by
    --byte-delay.

    A reply waits the reply delay from its own query's arrival, whatever else
    waits, as on a slow link; once due, its bytes join the one byte stream of
    the connection, where each waits the byte delay. Never blocks: the
    server's event loop asks when it may write next.
*/
class ConsoleClient final
{
public:
    using Clock = std::chrono::steady_clock;

    /** Takes ownership of a connected, non-blocking socket. */
    ConsoleClient (ConsolePlatform::Handle socket, const Endpoint& peer, int replyDelayMs, int byteDelayMs);
    ~ConsoleClient();

    ConsolePlatform::Handle getSocket() const { return socket; }
    const Endpoint& getPeer() const { return peer; }

    enum class ReadResult
    {
        data,
        nothing,
        closed,
        failed
    };

    /** Reads what has arrived and cuts it into frames and skipped runs. */
    ReadResult receive (std::vector<FrameReader::Item>& items, std::string& error);

    /** Counts one more frame received and returns the total. */
    int countFrame() { return ++framesReceived; }

    /** Appends the reply to a query that arrived at queryArrived behind anything still waiting. */
    void queue (const std::vector<uint8_t>& bytes, Clock::time_point queryArrived);

    /** Replies that the reply delay has let go since the last call; 0 without a reply delay. */
    int takeReleasedCount();

    /** After the queued bytes, sends name bytes for as long as the client stays. */
    void startEndlessName() { endless = true; }
    bool isEndless() const { return endless; }

    /** After the queued bytes, sends nothing more; the connection stays open. */
    void stall (Clock::time_point now);
    bool isStalled() const { return stalledAt.has_value(); }

    /** Milliseconds from the stall to now; -1 if it never stalled. */
    long long msSinceStall (Clock::time_point now) const;

    /** Closes the connection, with this reason, once the queued bytes are sent. */
    void closeOnceSent (const std::string& reason) { closingReason = reason; }

    /** The reason given to closeOnceSent() once nothing is left to send. */
    std::optional<std::string> dueToClose() const;

    /** True when bytes may be written now. */
    bool isDue (Clock::time_point now) const;

    /** Milliseconds until the next byte is due (0 if due now), -1 if nothing waits. */
    int msUntilDue (Clock::time_point now) const;

    /** Writes what is due; false with a reason if the connection broke. */
    bool send (Clock::time_point now, std::string& error);

private:
    struct HeldReply
    {
        Clock::time_point dueAt;
        std::vector<uint8_t> bytes;
    };

    bool hasOutput() const { return ! output.empty() || ! held.empty() || endless; }
    std::optional<Clock::time_point> nextWriteAt() const;
    void releaseDueReplies (Clock::time_point now);
    void refillEndless (size_t count);

    ConsolePlatform::Handle socket;
    Endpoint peer;
    std::chrono::milliseconds replyDelay;
    std::chrono::milliseconds byteDelay;
    FrameReader reader;
    std::deque<HeldReply> held; // in order of arrival, so also of dueAt
    std::deque<uint8_t> output;
    Clock::time_point nextByteAt;
    int framesReceived = 0;
    int releasedCount = 0;
    bool endless = false;
    size_t endlessCount = 0;
    std::optional<Clock::time_point> stalledAt;
    std::optional<std::string> closingReason;

    ConsoleClient (const ConsoleClient&) = delete;
    ConsoleClient& operator= (const ConsoleClient&) = delete;
};
