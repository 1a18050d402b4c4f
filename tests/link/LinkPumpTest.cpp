// The pump driven by hand: bytes and times go in, answers and failures come
// out, with no socket, thread or clock.

#include "link/LinkPump.h"
#include "link/ConsoleRoster.h"
#include "link/RetryPause.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = WireFrames::Bytes;
using Query = ConsoleProtocol::Query;
using Failure = LinkPump::Failure;

// U+2026, the single character that marks a name as cut.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

juce::String repeated (char c, int count)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) c), count);
}

// A pump with the given queries asked at time 0, and their frames written.
LinkPump askedAtZero (const std::vector<Query>& queries)
{
    LinkPump pump;
    std::vector<unsigned char> frames;

    for (const auto& query : queries)
        query.appendFrameTo (frames);

    // The third argument is the time of asking, from which the first reply's deadlines run.
    pump.send (frames, queries, 0);
    // Reporting the full unsent size empties the output, so that the tests which use this pump
    // deal with replies alone. With no queries this reports 0 bytes written of 0, which is not a
    // failure.
    pump.written (pump.getUnsentSize());
    return pump;
}

void receive (LinkPump& pump, const Bytes& bytes, juce::uint32 at)
{
    // The pump takes the time from its caller, so a test can place bytes at any moment without
    // waiting.
    pump.received (bytes.data(), bytes.size(), at);
}
} // namespace

TEST (LinkPump, WritesTheFramesOfCommandsAndQueriesInTheOrderGiven)
{
    LinkPump pump;
    std::vector<unsigned char> frames;
    ConsoleProtocol::appendFrame (frames, ConsoleProtocol::gmLevel, 8192, 0);
    Query::page().appendFrameTo (frames);
    Query::recallNumber (47).appendFrameTo (frames);

    pump.send (frames, { Query::page(), Query::recallNumber (47) }, 0);
    const Bytes unsent (pump.getUnsent(), pump.getUnsent() + pump.getUnsentSize());
    // The expected bytes are built by WireFrames and not by ConsoleProtocol, so the encoder is not
    // compared with itself.
    EXPECT_EQ (unsent, WireFrames::concat (WireFrames::concat (WireFrames::make (WireFrames::gmLevel, 8192), WireFrames::make (WireFrames::pageQuery)), WireFrames::make (WireFrames::recallQuery, 47)));

    // Four bytes end inside the first frame, so the pump has to count bytes written and not
    // frames.
    pump.written (4);
    EXPECT_EQ (pump.getUnsentSize(), unsent.size() - 4);
    EXPECT_EQ (*pump.getUnsent(), unsent[4]) << "a short write leaves the rest, in order";
    // Two and not three: the gmLevel frame is a plain command and no reply is awaited for it.
    EXPECT_EQ (pump.getRepliesDue(), 2u);
}

TEST (LinkPump, RepliesInAnyPiecesComeOutWholeAndInOrder)
{
    const Bytes replies = WireFrames::concat (WireFrames::pageReply (258), WireFrames::recallReply (0x80, "AB"));

    // The split runs from 0 to the full size, both included, so the cuts fall before the first
    // byte, inside the page number, between the replies, inside the name and after the last byte.
    // At the two ends one of the pieces is empty, which the pump must take without harm.
    for (size_t split = 0; split <= replies.size(); ++split)
    {
        SCOPED_TRACE ("split at " + std::to_string (split));
        auto pump = askedAtZero ({ Query::page(), Query::recallNumber (3) });
        receive (pump, Bytes (replies.begin(), replies.begin() + (long) split), 10);
        receive (pump, Bytes (replies.begin() + (long) split, replies.end()), 20);

        ASSERT_FALSE (pump.hasFailed());
        ASSERT_EQ (pump.getAnswers().size(), 2u);
        EXPECT_EQ (pump.getAnswers()[0].page, 258);
        EXPECT_TRUE (pump.getAnswers()[1].info.active);
        EXPECT_EQ (pump.getAnswers()[1].info.name, "AB");
        EXPECT_EQ (pump.getRepliesDue(), 0u);
        // With no reply due there is no deadline, and -1 says so. A 0 would mean that one is due
        // now.
        EXPECT_EQ (pump.getMsUntilDeadline (20), -1) << "nothing is due";
    }
}

TEST (LinkPump, ALongNameIsReadToItsEndAndKeptCut)
{
    struct Case
    {
        const char* what;
        std::string name;
        juce::String shown;
    };

    // The limit counts bytes as received, not characters. With longest - 1 letters and a two-byte
    // character the name is one byte too long, and the cut would leave half of that character, so
    // the whole character goes. With longest - 2 letters the same character just fits and only the
    // z after it is lost.
    const auto longest = (size_t) ConsoleProtocol::maxNameLength;

    const Case cases[] = {
        { "the longest kept whole", std::string (longest, 'n'), repeated ('n', (int) longest) },
        { "one more", std::string (longest + 1, 'n'), repeated ('n', (int) longest) + ellipsis },
        { "300 characters", std::string (300, 'n'), repeated ('n', (int) longest) + ellipsis },
        { "a hundred thousand", std::string (100000, 'n'), repeated ('n', (int) longest) + ellipsis },
        { "utf-8 cut inside a character", std::string (longest - 1, 'n') + "\xc3\xa9", repeated ('n', (int) longest - 1) + ellipsis },
        { "utf-8 cut after a whole character", std::string (longest - 2, 'n') + "\xc3\xa9z", repeated ('n', (int) longest - 2) + juce::String::charToString (0xe9) + ellipsis },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto pump = askedAtZero ({ Query::recallNumber (0), Query::page() });
        // The page reply follows the name directly in one piece, so a pump that stopped reading at
        // the cut would take the rest of the name for the next reply.
        receive (pump, WireFrames::concat (WireFrames::recallReply (0x01, c.name), WireFrames::pageReply (4)), 5);

        ASSERT_FALSE (pump.hasFailed());
        ASSERT_EQ (pump.getAnswers().size(), 2u) << "the reply after the name is read as its own";
        EXPECT_EQ (pump.getAnswers()[0].info.name, c.shown);
        EXPECT_EQ (pump.getAnswers()[1].page, 4);
    }
}

TEST (LinkPump, FaultsEndItAndKeepWhatCameFirst)
{
    struct Case
    {
        const char* what;
        std::vector<Query> asked;
        Bytes received;
        Failure failure;
        size_t answers; // whole replies taken before the fault
    };

    const Case cases[] = {
        { "a byte while nothing is asked", {}, { WireFrames::pageQuery }, Failure::unaskedBytes, 0 },
        { "a reply with one byte too many", { Query::page() }, WireFrames::concat (WireFrames::pageReply (5), { 0x00 }), Failure::unaskedBytes, 1 },
        { "a reply sent twice", { Query::page() }, WireFrames::concat (WireFrames::pageReply (5), WireFrames::pageReply (5)), Failure::unaskedBytes, 1 },
        { "a repeated reply where the next is due", { Query::page(), Query::recallNumber (1) }, WireFrames::concat (WireFrames::pageReply (5), WireFrames::pageReply (5)), Failure::wrongReply, 1 },
        { "a foreign echo", { Query::recallNumber (1) }, WireFrames::pageReply (5), Failure::wrongReply, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto pump = askedAtZero (c.asked);
        receive (pump, c.received, 5);

        // The kind of failure depends on what is still due. A second page reply is unaskedBytes
        // when the queue is empty, but wrongReply when a recall reply is due, since its first byte
        // then fails to match the query.
        EXPECT_EQ (pump.getFailure(), c.failure);
        EXPECT_EQ (pump.getAnswers().size(), c.answers);

        // The failure is final: even a well-formed reply is dropped, so the answers stay those
        // taken before the fault.
        receive (pump, WireFrames::pageReply (1), 6);
        EXPECT_EQ (pump.getAnswers().size(), c.answers) << "nothing is taken after a fault";
    }
}

TEST (LinkPump, EachByteGetsASecondAndEachReplyTwoFromWhenItBecameDue)
{
    // A byte every 900 ms keeps the per-byte bound, not the whole-reply one.
    auto trickle = askedAtZero ({ Query::recallNumber (0) });
    // The echo arrives 900 ms after the query, within the second allowed, and starts a new second
    // that ends at 1900. The whole reply has until 2000, so the nearer deadline is the byte's.
    receive (trickle, { WireFrames::recallQuery }, 900);
    EXPECT_EQ (trickle.getMsUntilDeadline (900), LinkPump::replyByteTimeoutMs);
    receive (trickle, { 0x01 }, 1800);
    // The nearer deadline has changed. The next byte would have until 2800, but the whole reply
    // still has to end by 2000, which leaves 200 ms.
    EXPECT_EQ (trickle.getMsUntilDeadline (1800), LinkPump::wholeReplyTimeoutMs - 1800);
    trickle.checkTime (1999);
    EXPECT_FALSE (trickle.hasFailed());
    // A deadline is reached at its exact millisecond, not one later. Some bytes of the reply have
    // come, so the failure is tooSlow, while a console that sent nothing is reported as silent.
    trickle.checkTime (2000);
    EXPECT_EQ (trickle.getFailure(), Failure::tooSlow);

    auto silent = askedAtZero ({ Query::page() });
    silent.checkTime (999);
    EXPECT_FALSE (silent.hasFailed());
    silent.checkTime (1000);
    EXPECT_EQ (silent.getFailure(), Failure::silent);

    // The second reply is timed from the end of the first, which came late.
    auto queued = askedAtZero ({ Query::page(), Query::page() });
    // The bytes are accepted at 1500, past the second given to the first one, because no
    // checkTime() came in between. The second reply becomes due at this moment.
    receive (queued, WireFrames::pageReply (1), 1500);
    EXPECT_EQ (queued.getMsUntilDeadline (1500), LinkPump::replyByteTimeoutMs);
    receive (queued, { WireFrames::pageQuery }, 2400);
    // Each gap is 900 ms, so the per-byte bound would now run to 4300. Only the two seconds for
    // the whole reply, from 1500 to 3500, can end it.
    receive (queued, { 0x00 }, 3300);
    queued.checkTime (3499);
    EXPECT_FALSE (queued.hasFailed()) << "2 s from 1500, not from 0";
    queued.checkTime (3500);
    EXPECT_EQ (queued.getFailure(), Failure::tooSlow);

    // The millisecond counter wraps.
    LinkPump wrapping;
    wrapping.send ({}, { Query::page() }, 0xffffff00u);
    // The sum wraps in 32 bits: 0xffffff00 + 999 is 743, a smaller number than the start. Only an
    // unsigned difference gives the 999 ms that really passed.
    wrapping.checkTime (0xffffff00u + 999);
    EXPECT_FALSE (wrapping.hasFailed());
    // From 0xffffff00 to 0x10 is 0x110, or 272 ms, so 728 ms of the second are left.
    EXPECT_EQ (wrapping.getMsUntilDeadline (0x10u), LinkPump::replyByteTimeoutMs - 0x110);
}

TEST (LinkPump, AConsoleThatTakesNothingIsGivenUp)
{
    LinkPump pump;
    std::vector<unsigned char> frames;

    // The loop stops with the first frame that takes the total above the limit, so the output is
    // over it by less than one frame.
    while (frames.size() <= LinkPump::maxUnsentBytes)
        ConsoleProtocol::appendFrame (frames, ConsoleProtocol::tap, 0, 0);

    pump.send (frames, {}, 0);
    // A write that took nothing leaves all those bytes waiting, and the connection is given up so
    // that they cannot pile up further.
    pump.written (0);
    EXPECT_EQ (pump.getFailure(), Failure::backedUp);
}

TEST (LinkPump, ABrokenOffRecallReplyKeepsItsStateAndName)
{
    auto pump = askedAtZero ({ Query::recallNumber (2), Query::page() });
    // The bytes stop inside the name, so the reply is not complete and does not count among the
    // answers. The page query behind it stays unanswered.
    receive (pump, { WireFrames::recallQuery, 0x01, 'A', 'B' }, 5);
    pump.fail (Failure::closed);

    const auto partial = pump.getBrokenOffAnswer();
    EXPECT_TRUE (partial.stateRead);
    EXPECT_TRUE (partial.info.active);
    EXPECT_EQ (partial.info.name, "AB");
    EXPECT_EQ (pump.getFailure(), Failure::closed);

    // Here only the echo has come. stateRead tells this apart from a state that was read as
    // inactive.
    auto early = askedAtZero ({ Query::recallNumber (2) });
    receive (early, { WireFrames::recallQuery }, 5);
    EXPECT_FALSE (early.getBrokenOffAnswer().stateRead);
}

TEST (RetryPause, GrowsWhileConnectionsFailSoonAndStartsAgainOnceOneSettles)
{
    // How long a connection lasted decides the next pause: below settledMs it counts as failed
    // soon, from settledMs on as settled.
    const juce::uint32 soon = 100, settled = RetryPause::settledMs;

    struct Step
    {
        juce::uint32 connectedFor;
        int pause;
    };

    const Step steps[] = {
        { soon, RetryPause::shortestMs },
        { soon, 2 * RetryPause::shortestMs },
        { soon, 4 * RetryPause::shortestMs },
        { soon, RetryPause::longestMs },
        { soon, RetryPause::longestMs },
        { settled, RetryPause::shortestMs },
        { soon, 2 * RetryPause::shortestMs },
        { settled - 1, 4 * RetryPause::shortestMs },
        { settled + 60000, RetryPause::shortestMs },
    };

    RetryPause pause;

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (i));
        // The steps share one RetryPause, so their order matters. The pause doubles until it stays
        // at longestMs. A settled connection sets it back to shortestMs, and the next early
        // failure gives twice that, not the shortest again. One millisecond short of settled still
        // doubles.
        EXPECT_EQ (pause.connectionEnded (steps[i].connectedFor), steps[i].pause);
    }
}

TEST (ConsoleRoster, ListsConsolesInTheOrderSeenWithTheChoiceAlwaysThere)
{
    const IpAddress local (0x0a000014u);
    const ConsoleRoster::Console first { IpAddress (0x0a000005u), 6455 }, second { IpAddress (0x0a000006u), 6455 },
        sameHostOtherPort { IpAddress (0x0a000005u), 7000 }, chosenElsewhere { IpAddress (0x0a000009u), 6455 };

    ConsoleRoster roster;
    EXPECT_TRUE (roster.getEntries().empty());

    roster.polled ({ local });
    roster.answered (first, local);
    roster.answered (second, local);
    roster.answered (sameHostOtherPort, local);
    roster.answered (first, local); // twice in one poll: still one console

    auto entries = roster.getEntries();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].console, first);
    EXPECT_EQ (entries[1].console, second);
    EXPECT_EQ (entries[2].console, sameHostOtherPort);
    EXPECT_EQ (entries[0].localAddress, local);
    EXPECT_EQ (roster.countAnswering(), 3);
    EXPECT_EQ (roster.getPolledAddresses(), juce::Array<IpAddress> ({ local }));
    EXPECT_EQ (first.describe(), "10.0.0.5:6455");

    // A choice that answers nothing is listed all the same, as not answering.
    roster.choose (chosenElsewhere);
    // The chosen console comes after those that answered, since it was added last, and raises the
    // size to 4 while the count of answering ones stays at 3.
    entries = roster.getEntries();
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[3].console, chosenElsewhere);
    EXPECT_FALSE (entries[3].answering);
    EXPECT_EQ (roster.countAnswering(), 3);

    // Without the choice nothing keeps the silent console in the list, while the three that
    // answered stay.
    roster.choose (std::nullopt);
    EXPECT_EQ (roster.getEntries().size(), 3u);
    EXPECT_FALSE (roster.getChoice().has_value());
}
