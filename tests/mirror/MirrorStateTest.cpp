#include "mirror/MirrorState.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Query = LpNet::Query;
using Recalls = MirrorState::Recalls;

Recalls recallsFrom (int first, int count)
{
    Recalls recalls;

    for (int i = 0; i < count; ++i)
        recalls.set ((size_t) (first + i));

    return recalls;
}

// -1 for a page query, else the recall asked for.
std::vector<int> numbersOf (const MirrorState::Round& round)
{
    std::vector<int> numbers;

    for (const auto& query : round.queries)
        numbers.push_back (query.kind == Query::Kind::page ? -1 : query.recall);

    return numbers;
}

juce::String nameOf (int recall, int page) { return "p" + juce::String (page) + "r" + juce::String (recall); }

/** The replies a console on page (pageAtEnd by the last query) gives the
    round, its odd recalls active; recall failed (if any) fails. */
std::vector<LpNet::Reply> answer (const MirrorState::Round& round, int page, std::optional<int> pageAtEnd = {}, int failed = -1)
{
    std::vector<LpNet::Reply> replies;

    for (size_t i = 0; i < round.queries.size(); ++i)
    {
        LpNet::Reply reply;
        reply.query = round.queries[i];
        reply.tag = round.tag;
        reply.ok = true;

        if (reply.query.kind == Query::Kind::page)
        {
            reply.page = i + 1 == round.queries.size() ? pageAtEnd.value_or (page) : page;
        }
        else
        {
            reply.stateRead = true;
            reply.info = { reply.query.recall % 2 == 1, nameOf (reply.query.recall, page) };
            reply.ok = reply.query.recall != failed;
        }

        replies.push_back (reply);
    }

    return replies;
}

MirrorState connectedState (Recalls watched)
{
    MirrorState state;
    state.connectionChanged (true, "127.0.0.1:6455");
    state.setWatched (watched);
    return state;
}
} // namespace

TEST (MirrorState, TheRoundReadsThePageEveryWatchedRecallOnceAndThePageAgain)
{
    MirrorState state;
    EXPECT_EQ (numbersOf (state.getRound()), (std::vector<int> { -1, -1 })) << "the page is read with nothing watched";

    Recalls watched;
    watched.set (30).set (2).set (47);
    state.setWatched (watched);
    EXPECT_EQ (numbersOf (state.getRound()), (std::vector<int> { -1, 2, 30, 47, -1 }));

    // The tag changes with what the round must read, or when asked to, and
    // only then; the new round is read at once unless it only reads less.
    struct Step
    {
        const char* what;
        std::function<void (MirrorState&)> act;
        bool newTag;
        bool readAtOnce = true;
    };

    const Step steps[] = {
        { "the same recalls again", [] (MirrorState& s)
            { s.setWatched (s.getWatched()); },
            false },
        { "other recalls", [] (MirrorState& s)
            { s.setWatched (recallsFrom (12, 12)); },
            true },
        { "fewer recalls", [] (MirrorState& s)
            { s.setWatched (recallsFrom (12, 6)); },
            true,
            false },
        { "a page sent", [] (MirrorState& s)
            { s.pageSent(); },
            true },
        { "a round asked for afresh", [] (MirrorState& s)
            { s.renewRound(); },
            true },
        { "the link coming up", [] (MirrorState& s)
            { s.connectionChanged (true, "127.0.0.1:6455"); },
            true },
        { "the same link again", [] (MirrorState& s)
            { s.connectionChanged (true, "127.0.0.1:6455"); },
            false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = state.getRound().tag;
        step.act (state);
        EXPECT_EQ (state.getRound().tag != before, step.newTag);

        if (step.newTag)
        {
            EXPECT_EQ (state.getRound().readAtOnce, step.readAtOnce);
        }
    }
}

TEST (MirrorState, ARoundIsTakenWholeOnlyWhenItFitsAndBothPageReadsAgree)
{
    struct Case
    {
        const char* what;
        int pageAtEnd;
        int tagOffset;
        bool dropLastReply;
        bool taken;
    };

    const Case cases[] = {
        { "a still page", 4, 0, false, true },
        { "the page moved under it", 5, 0, false, false },
        { "an older round's tag", 4, -1, false, false },
        { "a reply missing", 4, 0, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto state = connectedState (recallsFrom (0, 12));
        const auto round = state.getRound();
        auto replies = answer (round, 4, c.pageAtEnd);

        if (c.dropLastReply)
            replies.pop_back();

        const auto changes = state.roundRead (round.tag + (juce::uint32) c.tagOffset, replies);
        const auto& snapshot = state.getSnapshot();

        EXPECT_EQ (changes.any(), c.taken);
        EXPECT_EQ (state.getRoundsTaken(), c.taken ? 1 : 0);
        EXPECT_EQ (snapshot.page, c.taken ? 4 : -1);
        EXPECT_EQ (snapshot.known.count(), c.taken ? 12u : 0u);
        EXPECT_EQ (snapshot.recalls[5].name, c.taken ? nameOf (5, 4) : juce::String());
    }
}

TEST (MirrorState, ARoundReportsOnlyWhatItChanged)
{
    auto state = connectedState (recallsFrom (12, 12));

    auto changes = state.roundRead (state.getRound().tag, answer (state.getRound(), 2));
    EXPECT_TRUE (changes.page);
    EXPECT_EQ (changes.recalls, recallsFrom (12, 12));
    EXPECT_TRUE (state.getSnapshot().recalls[13].active);
    EXPECT_FALSE (state.getSnapshot().recalls[14].active);

    changes = state.roundRead (state.getRound().tag, answer (state.getRound(), 2));
    EXPECT_FALSE (changes.any()) << "the same round again changes nothing";

    auto replies = answer (state.getRound(), 2);
    replies[3].info.name = "Blue";
    replies[5].info.active = true;
    changes = state.roundRead (state.getRound().tag, replies);
    EXPECT_FALSE (changes.page);
    EXPECT_EQ (changes.recalls, Recalls().set (14).set (16));
    EXPECT_EQ (state.getSnapshot().recalls[14].name, "Blue");

    // A failed reply shows nothing rather than the part of a name that came.
    changes = state.roundRead (state.getRound().tag, answer (state.getRound(), 2, {}, 20));
    EXPECT_TRUE (changes.recalls[20]);
    EXPECT_EQ (state.getSnapshot().recalls[20], MirrorState::Recall());
    EXPECT_TRUE (state.getSnapshot().known[20]);

    changes = state.roundRead (state.getRound().tag, answer (state.getRound(), 7));
    EXPECT_TRUE (changes.page);
    EXPECT_EQ (state.getSnapshot().page, 7);
    EXPECT_EQ (state.getSnapshot().recalls[12].name, nameOf (12, 7));
}

TEST (MirrorState, ARecallNoLongerWatchedIsForgotten)
{
    auto state = connectedState (recallsFrom (0, 24));
    state.roundRead (state.getRound().tag, answer (state.getRound(), 0));
    const auto oldTag = state.getRound().tag;

    const auto changes = state.setWatched (recallsFrom (12, 24));
    EXPECT_EQ (changes.recalls, recallsFrom (0, 12)) << "the recalls left go; the ones still watched stay";
    EXPECT_EQ (state.getSnapshot().known, recallsFrom (12, 12));
    EXPECT_EQ (state.getSnapshot().recalls[3], MirrorState::Recall());
    EXPECT_EQ (state.getSnapshot().recalls[13].name, nameOf (13, 0));

    // The round in flight was made for the old recalls.
    EXPECT_FALSE (state.roundRead (oldTag, answer (state.getRound(), 0)).any());
}

TEST (MirrorState, LosingTheLinkForgetsEverythingEvenAPageNeverRead)
{
    for (const bool pageWasRead : { false, true })
    {
        SCOPED_TRACE (pageWasRead ? "after a round" : "before any round");
        auto state = connectedState (recallsFrom (0, 12));
        const auto round = state.getRound();

        if (pageWasRead)
            state.roundRead (round.tag, answer (round, 3));

        const auto changes = state.connectionChanged (false, {});
        EXPECT_TRUE (changes.connection);
        EXPECT_TRUE (changes.page);
        EXPECT_EQ (changes.recalls.any(), pageWasRead);

        const auto& snapshot = state.getSnapshot();
        EXPECT_FALSE (snapshot.connected);
        EXPECT_EQ (snapshot.console, juce::String());
        EXPECT_EQ (snapshot.page, -1);
        EXPECT_TRUE (snapshot.known.none());
        EXPECT_EQ (snapshot.recalls[1], MirrorState::Recall());

        // Late replies to the round of the lost link change nothing.
        EXPECT_FALSE (state.roundRead (round.tag, answer (round, 3)).any());
        EXPECT_FALSE (state.roundRead (state.getRound().tag, answer (state.getRound(), 3)).any());
    }
}

TEST (MirrorState, TheStatusReportsAChangeOfAnyOfItsParts)
{
    MirrorState state;
    EXPECT_FALSE (state.statusRead (0, false, {}, {}).any());
    EXPECT_TRUE (state.statusRead (2, false, {}, {}).connection);
    EXPECT_TRUE (state.statusRead (2, true, {}, {}).connection);
    EXPECT_TRUE (state.statusRead (2, true, "desk:3032", {}).connection);
    EXPECT_TRUE (state.statusRead (2, true, "desk:3032", "next try at 21:04:09").connection);
    EXPECT_FALSE (state.statusRead (2, true, "desk:3032", "next try at 21:04:09").any());
    EXPECT_EQ (state.getSnapshot().retryNote, "next try at 21:04:09");
}
