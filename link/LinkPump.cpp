/*
 * Keeps an outgoing byte buffer and a queue of expected replies in step for one connection.
 * Sending queues both; incoming bytes go to a parser for the oldest expected reply, and a finished
 * reply makes way for the next. The parser exists just while a reply is due, so its absence marks
 * bytes as unasked for and switches the time limits off.
 */
#include "LinkPump.h"

namespace
{
// Time from a to b on the wrapping millisecond counter.
int elapsedBetween (juce::uint32 a, juce::uint32 b) noexcept
{
    // The signed result stays right across the wrap while the times lie under 2^31 ms apart:
    // 0xFFFFFFFE to 3 gives 5, the reverse -5.
    return (int) (b - a);
}
} // namespace

void LinkPump::send (const std::vector<unsigned char>& frames, const std::vector<Query>& queries, juce::uint32 now)
{
    if (hasFailed())
        return;

    if (unsentStart == unsent.size())
    {
        unsent.clear();
        unsentStart = 0;
    }

    unsent.insert (unsent.end(), frames.begin(), frames.end());

    for (const auto& query : queries)
        due.push_back ({ query.kind, now });

    if (! parser)
        startNextReply();
}

void LinkPump::written (size_t count)
{
    unsentStart += juce::jmin (count, getUnsentSize());

    // Tested after a write, so a large batch counts only by what was left over.
    if (getUnsentSize() > maxUnsentBytes)
        fail (Failure::backedUp);
}

void LinkPump::startNextReply()
{
    if (due.empty())
        return;

    parser.emplace (due.front().kind);
    const auto leftAt = due.front().leftAt;
    // A frame that left at 1000 behind a reply that ended at 1300 is timed from 1300.
    replyStart = previousReplyEnd && elapsedBetween (leftAt, *previousReplyEnd) > 0 ? *previousReplyEnd : leftAt;
    lastProgress = replyStart;
}

void LinkPump::received (const unsigned char* data, size_t size, juce::uint32 now)
{
    size_t used = 0;

    while (used < size && ! hasFailed())
    {
        // Nothing asked for these: they must never be read as part of a later reply.
        if (! parser)
        {
            fail (Failure::unaskedBytes);
            return;
        }

        // One read may hold several replies; bytes this parser leaves go to the next.
        used += parser->feed (data + used, size - used);
        lastProgress = now;

        const auto status = parser->getStatus();

        if (status == ReplyParser::Status::needsMore)
            return;

        if (status == ReplyParser::Status::broken)
        {
            fail (Failure::wrongReply);
            return;
        }

        Answer answer;
        answer.page = parser->getPage();
        answer.stateRead = parser->hasState();
        answer.info.active = parser->isActive();
        answer.info.name = parser->getName();
        answers.push_back (std::move (answer));

        due.pop_front();
        parser.reset();
        // Set before startNextReply(), which reads it.
        previousReplyEnd = now;
        startNextReply();
    }
}

int LinkPump::getMsUntilDeadline (juce::uint32 now) const noexcept
{
    if (! parser)
        return -1;

    const auto byteDeadline = lastProgress + (juce::uint32) replyByteTimeoutMs;
    const auto wholeDeadline = replyStart + (juce::uint32) wholeReplyTimeoutMs;
    // With a start at 0 and the last byte at 1500, 2000 wins over 2500.
    const auto deadline = elapsedBetween (byteDeadline, wholeDeadline) < 0 ? wholeDeadline : byteDeadline;
    return juce::jmax (0, elapsedBetween (now, deadline));
}

void LinkPump::checkTime (juce::uint32 now)
{
    if (! parser || hasFailed())
        return;

    if (elapsedBetween (now, replyStart + (juce::uint32) wholeReplyTimeoutMs) <= 0)
        fail (Failure::tooSlow);
    else if (elapsedBetween (now, lastProgress + (juce::uint32) replyByteTimeoutMs) <= 0)
        fail (Failure::silent);
}

void LinkPump::fail (Failure why) noexcept
{
    if (failure == Failure::none)
        failure = why;
}

LinkPump::Answer LinkPump::getBrokenOffAnswer() const
{
    Answer answer;

    // A fault leaves the parser in place, so a partial reply can still be read here.
    if (parser && parser->hasState())
    {
        answer.stateRead = true;
        answer.info.active = parser->isActive();
        answer.info.name = parser->getName();
    }

    return answer;
}
