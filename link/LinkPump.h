#pragma once

#include "ConsoleProtocol.h"
#include "ReplyParser.h"

#include <deque>
#include <optional>
#include <vector>

/**
    The work on one console connection, apart from its socket and its thread:
    the bytes waiting to be written, the replies due in the order their
    queries went, and the bounds on how long each may take.

    The owner hands it the frames callers queued, writes what it holds,
    feeds it every byte read, tells it the time and waits no longer than
    getMsUntilDeadline(). Each reply that comes whole is added to the answers
    in order; the first fault ends the connection's usefulness and is kept as
    the failure, after which the pump takes nothing more. Times are values of
    juce::Time::getMillisecondCounter(), passed in, so the pump can be driven
    without a socket, a thread or a clock.
*/
class LinkPump final
{
public:
    using Query = ConsoleProtocol::Query;

    /** Why a connection cannot go on. */
    enum class Failure
    {
        none,
        wrongReply, // a reply that does not match its query
        unaskedBytes, // bytes while no reply was due
        silent, // no reply byte for replyByteTimeoutMs
        tooSlow, // no whole reply within wholeReplyTimeoutMs
        backedUp, // more than maxUnsentBytes the console would not take
        writeFailed,
        closed
    };

    /** A whole reply, or (from getBrokenOffAnswer()) what came of one that broke off. */
    struct Answer
    {
        int page = -1; // a page reply's page, 0 to 65535
        bool stateRead = false; // a recall reply got as far as its state byte
        ConsoleProtocol::RecallInfo info; // a recall reply's state and name
    };

    /** Longest wait for one reply byte. */
    static constexpr int replyByteTimeoutMs = 1000;

    /** Longest wait for a whole reply, from the later of its frame leaving and the end of the reply before it. */
    static constexpr int wholeReplyTimeoutMs = 2000;

    /** Unwritten bytes beyond which a console that takes no more is given up. */
    static constexpr size_t maxUnsentBytes = 65536;

    /** Takes frames to write; queries are the ones among them that await replies, in order, due from now. */
    void send (const std::vector<unsigned char>& frames, const std::vector<Query>& queries, juce::uint32 now);

    const unsigned char* getUnsent() const noexcept { return unsent.data() + unsentStart; }
    size_t getUnsentSize() const noexcept { return unsent.size() - unsentStart; }

    /** count bytes of getUnsent() were written. */
    void written (size_t count);

    /** Bytes read from the connection. */
    void received (const unsigned char* data, size_t size, juce::uint32 now);

    /** Fails the pump when the reply due has taken too long by now. */
    void checkTime (juce::uint32 now);

    /** Milliseconds until the reply due is late (0 or less: it is); -1 while none is due. */
    int getMsUntilDeadline (juce::uint32 now) const noexcept;

    /** For a fault the pump cannot see, such as the console closing the connection. */
    void fail (Failure why) noexcept;

    Failure getFailure() const noexcept { return failure; }
    bool hasFailed() const noexcept { return failure != Failure::none; }

    /** Replies still due, the one being read included. */
    size_t getRepliesDue() const noexcept { return due.size(); }

    /** Whole replies in the order asked, until the owner clears them. */
    std::vector<Answer>& getAnswers() noexcept { return answers; }

    /** What came of the first reply due before the connection ended: its state and name, if any. */
    Answer getBrokenOffAnswer() const;

private:
    struct Due
    {
        Query::Kind kind;
        juce::uint32 leftAt;
    };

    void startNextReply();

    std::vector<unsigned char> unsent;
    size_t unsentStart = 0;
    std::deque<Due> due;
    std::optional<ReplyParser> parser; // for due.front()
    juce::uint32 replyStart = 0; // when the reply being read began to be due
    juce::uint32 lastProgress = 0; // ... and when a byte of it last came
    std::optional<juce::uint32> previousReplyEnd;
    std::vector<Answer> answers;
    Failure failure = Failure::none;
};
