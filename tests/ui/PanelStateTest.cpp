/*
 * Exercises the panel's state and its polling of the console with no network, timer or window. The
 * tests play the timer by passing a number of elapsed ticks to takeDueRound(), and the console by
 * handing made-up replies to replied(). A round asks for the page, the visible recalls and the
 * page again under one tag; its results show only with the last reply, and only if both page reads
 * agree. The state must be told of a connection before it hands out a round, and a round in flight
 * holds back the next until its replies are in or the link is lost. The later tests check the
 * limit on queries per period and what becomes of replies that no longer fit the state.
 */
#include "ui/PanelState.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Query = LpNet::Query;

LpNet::Reply pageReply (juce::uint32 tag, int page, bool ok = true)
{
    LpNet::Reply reply;
    reply.query = Query::page();
    reply.tag = tag;
    reply.ok = ok;
    reply.page = page;
    return reply;
}

// stateRead is true even when ok is false, so a failed reply can still carry a name that must not
// be shown.
LpNet::Reply recallReply (juce::uint32 tag, int recall, bool active, const juce::String& name, bool ok = true)
{
    LpNet::Reply reply;
    reply.query = Query::recallNumber (recall);
    reply.tag = tag;
    reply.ok = ok;
    reply.stateRead = true;
    reply.info.active = active;
    reply.info.name = name;
    return reply;
}

// Flattens a round into numbers that compare directly with roundOf(); -1 cannot clash with a
// recall, since those count from 0.
std::vector<int> recallsOf (const PanelState::Round& round)
{
    std::vector<int> recalls;

    for (const auto& query : round.queries)
        recalls.push_back (query.kind == Query::Kind::page ? -1 : query.recall);

    return recalls;
}

// -1 for the page query, then the recalls in order, then -1 for the page again.
std::vector<int> roundOf (int firstRecall, int count)
{
    // roundOf (12, 12) gives -1, 12 to 23, then -1: fourteen queries.
    std::vector<int> recalls { -1 };

    for (int i = 0; i < count; ++i)
        recalls.push_back (firstRecall + i);

    recalls.push_back (-1);
    return recalls;
}

juce::String nameOf (int recall) { return "r" + juce::String (recall); }

/** Answers every query of a round as a console whose odd recalls are active
    would, on page, or on pageAtEnd (if given) by the round's last query;
    returns what the replies changed, together. */
PanelState::Changes answer (PanelState& state, const PanelState::Round& round, int page = 4, std::optional<int> pageAtEnd = {})
{
    // Merged over the whole round, so a test can ask what changed without knowing which reply
    // reported it.
    PanelState::Changes all;

    for (size_t i = 0; i < round.queries.size(); ++i)
    {
        const auto& query = round.queries[i];
        // Only the last query gets pageAtEnd. With page 4 and pageAtEnd 7 the round opens on 4 and
        // ends on 7, as if the desk had moved in between.
        const auto changes = query.kind == Query::Kind::page
                                 ? state.replied (pageReply (round.tag, i + 1 == round.queries.size() ? pageAtEnd.value_or (page) : page))
                                 : state.replied (recallReply (round.tag, query.recall, query.recall % 2 == 1, nameOf (query.recall)));
        all.connection = all.connection || changes.connection;
        all.page = all.page || changes.page;
        all.bank = all.bank || changes.bank;
        all.tiles |= changes.tiles;
    }

    return all;
}

// A round is due at once on the returned state, so tests can call takeDueRound (0) straight away.
PanelState connectedState()
{
    PanelState state;
    state.connectionChanged (true, "127.0.0.1:6455");
    return state;
}
} // namespace

TEST (PanelState, TilesMapToRecallsByBankAndLayout)
{
    struct Case
    {
        int banksOn;
        int visibleTiles;
        int tile;
        int recall;
    };

    // The recall is bank * 12 + tile: bank 2, tile 4 is 28, and bank 3, tile 11 is 47. With 48
    // tiles the bank is 0 and the two numbers are equal.
    const Case cases[] = {
        { 0, 12, 0, 0 },
        { 0, 12, 11, 11 },
        { 2, 12, 4, 28 },
        { 3, 12, 0, 36 },
        { 3, 12, 11, 47 },
        { 0, 48, 12, 12 },
        { 0, 48, 47, 47 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bank " << c.banksOn << ", " << c.visibleTiles << " tiles, tile " << c.tile);
        PanelState state;
        state.setVisibleTiles (c.visibleTiles);

        for (int i = 0; i < c.banksOn; ++i)
            state.nextBank();

        EXPECT_EQ (state.recallForTile (c.tile), c.recall);
        EXPECT_EQ (state.tileForRecall (c.recall), c.tile);
    }

    // A recall on no tile: another bank's, a hidden tile's, or none at all.
    PanelState state;
    // Bank 1 holds recalls 12 to 23, so 0 and 24 lie on either side of it, and 48 is one past the
    // last recall.
    state.nextBank();
    EXPECT_EQ (state.tileForRecall (0), -1);
    EXPECT_EQ (state.tileForRecall (24), -1);
    EXPECT_EQ (state.tileForRecall (48), -1);
    EXPECT_EQ (state.tileForRecall (-1), -1);
}

TEST (PanelState, ConnectingAsksForThePageAndTheVisibleRecallsAtOnce)
{
    PanelState state;
    EXPECT_FALSE (state.takeDueRound (1).has_value()) << "nothing is asked while the link is down";

    const auto changes = state.connectionChanged (true, "10.0.0.5:6455");
    EXPECT_TRUE (changes.connection);
    EXPECT_EQ (state.getConsole(), "10.0.0.5:6455");

    // Zero elapsed ticks: connecting alone makes the round due, with no wait for the timer.
    auto round = state.takeDueRound (0);
    ASSERT_TRUE (round.has_value());
    EXPECT_EQ (recallsOf (*round), roundOf (0, 12));

    answer (state, *round);
    EXPECT_EQ (state.getPage(), 4);
    // answer() makes odd recalls active, hence r3 is and r4 is not.
    EXPECT_EQ (state.getTile (3), (PanelState::Recall { true, "r3" }));
    EXPECT_EQ (state.getTile (4), (PanelState::Recall { false, "r4" }));

    // Wide: every recall, bank 0.
    auto wide = connectedState();
    // Moves to bank 1 first, so that the bank 0 expected below comes from the change to wide.
    wide.nextBank();
    wide.setVisibleTiles (PanelState::numRecalls);
    EXPECT_EQ (wide.getBank(), 0);
    EXPECT_EQ (recallsOf (*wide.takeDueRound (0)), roundOf (0, 48));
}

TEST (PanelState, OneRoundAtATimeEverySecondOrAtTheTickAfterAPress)
{
    auto state = connectedState();
    auto first = state.takeDueRound (0);
    ASSERT_TRUE (first.has_value());

    // In flight: nothing more goes out, however many ticks and presses come.
    state.commandSent();
    state.refreshSoon();

    for (int tick = 0; tick < 5; ++tick)
        EXPECT_FALSE (state.takeDueRound (1).has_value()) << tick;

    EXPECT_TRUE (state.isRoundInFlight());
    answer (state, *first);
    EXPECT_FALSE (state.isRoundInFlight());

    // The refresh asked for meanwhile goes at once; then one round per ticksPerRound ticks.
    auto second = state.takeDueRound (0);
    ASSERT_TRUE (second.has_value());
    // Tags must grow from round to round, as they are what tells a late reply from a current one.
    EXPECT_GT (second->tag, first->tag);
    answer (state, *second);

    for (int round = 0; round < 3; ++round)
    {
        // One tick short of a full period nothing may go out; the tick after this loop completes
        // it.
        for (int tick = 1; tick < PanelState::ticksPerRound; ++tick)
            EXPECT_FALSE (state.takeDueRound (1).has_value());

        auto periodic = state.takeDueRound (1);
        ASSERT_TRUE (periodic.has_value()) << round;
        EXPECT_EQ (recallsOf (*periodic), roundOf (0, 12));
        answer (state, *periodic);
    }

    // A press: the very next tick.
    state.commandSent();
    EXPECT_FALSE (state.takeDueRound (0).has_value()) << "a press waits for the tick";
    EXPECT_TRUE (state.takeDueRound (1).has_value());
}

TEST (PanelState, PressesAtEveryTickNeverSendMoreThanAWideRoundPerPeriod)
{
    struct Case
    {
        int visibleTiles;
        int ticksBetweenRounds;
    };

    // Portrait rounds are small enough to follow every press; wide ones keep to one a period.
    for (const auto& c : { Case { PanelState::recallsPerBank, 1 }, Case { PanelState::numRecalls, PanelState::ticksPerRound } })
    {
        SCOPED_TRACE (c.visibleTiles);
        auto state = connectedState();
        state.setVisibleTiles (c.visibleTiles);
        answer (state, *state.takeDueRound (0));

        std::vector<int> roundTicks;

        // Each round is answered in the tick that sent it, so no round in flight holds back the
        // next; what spaces the rounds is the query limit alone.
        for (int tick = 1; tick <= 8; ++tick)
        {
            state.commandSent();

            if (auto round = state.takeDueRound (1))
            {
                roundTicks.push_back (tick);
                answer (state, *round);
            }
        }

        for (size_t i = 1; i < roundTicks.size(); ++i)
            EXPECT_EQ (roundTicks[i] - roundTicks[i - 1], c.ticksBetweenRounds);

        // Needed beside the gaps: with fewer than two rounds the loop above would check nothing.
        EXPECT_EQ (roundTicks.size(), (size_t) (8 / c.ticksBetweenRounds));
    }
}

TEST (PanelState, ARoundShowsWhatChangedOnceItsLastReplyIsIn)
{
    // Recall 2 active and named, the others empty: the first round changes the page and tile 2 only.
    auto replyTo = [] (const PanelState::Round& round, size_t index, bool ok)
    {
        const auto& query = round.queries[index];

        if (query.kind == Query::Kind::page)
            return pageReply (round.tag, ok ? 4 : 0, ok);

        // A failed reply for recall 2 still says active and carries the cut-off name "Wa", so
        // showing any of it would be seen in tile 2.
        return query.recall == 2 ? recallReply (round.tag, 2, true, ok ? "Wash" : "Wa", ok)
                                 : recallReply (round.tag, query.recall, false, {});
    };

    struct Case
    {
        const char* what;
        bool ok;
        bool pageChanges;
        std::vector<size_t> tilesChanged;
        int page;
        PanelState::Recall tile2;
    };

    // The order matters, because the cases run on one state and each expects only the difference
    // from the one before: the second repeats the first and changes nothing, the third takes away
    // what the first showed.
    const Case cases[] = {
        { "first round", true, true, { 2 }, 4, { true, "Wash" } },
        { "the same again", true, false, {}, 4, { true, "Wash" } },
        // Failures: the page is unknown, the recall shows nothing, not half a name.
        { "failed replies", false, true, { 2 }, -1, {} },
    };

    auto state = connectedState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Makes the next round due without ticks, so the test need not count out a period between
        // cases.
        state.refreshSoon();
        const auto round = state.takeDueRound (0);
        ASSERT_TRUE (round.has_value());

        // Stops before the last reply; until that one is in, it is not known whether the page
        // stayed the same.
        for (size_t i = 0; i + 1 < round->queries.size(); ++i)
            EXPECT_FALSE (state.replied (replyTo (*round, i, c.ok)).any()) << "shown before the round's end, at reply " << i;

        const auto changes = state.replied (replyTo (*round, round->queries.size() - 1, c.ok));
        EXPECT_FALSE (state.isRoundInFlight());
        EXPECT_EQ (changes.page, c.pageChanges);
        EXPECT_FALSE (changes.connection || changes.bank);

        std::vector<size_t> tiles;

        for (size_t tile = 0; tile < changes.tiles.size(); ++tile)
            if (changes.tiles[tile])
                tiles.push_back (tile);

        EXPECT_EQ (tiles, c.tilesChanged);
        EXPECT_EQ (state.getPage(), c.page);
        EXPECT_EQ (state.getTile (2), c.tile2);
    }
}

TEST (PanelState, ARoundWhosePageChangedUnderItIsNotShownAndIsReadAgainAtTheNextTick)
{
    struct Case
    {
        const char* what;
        int visibleTiles;
        int ticksToReread; // ticks after the moved round until the round that reads it again
    };

    // A wide round and its second read would be 100 queries in one period: the read waits for the next.
    const Case cases[] = {
        { "twelve tiles", PanelState::recallsPerBank, 1 },
        { "wide", PanelState::numRecalls, PanelState::ticksPerRound },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto state = connectedState();
        state.setVisibleTiles (c.visibleTiles);
        // Puts page 4 and its names on show first, so there is something that the mixed round
        // could wrongly overwrite.
        answer (state, *state.takeDueRound (0));
        ASSERT_EQ (state.getPage(), 4);
        ASSERT_EQ (state.getTile (3), (PanelState::Recall { true, "r3" }));

        // Next round: the desk goes to page 7 while it is on the wire, the names read are a mix.
        for (int tick = 1; tick < PanelState::ticksPerRound; ++tick)
            ASSERT_FALSE (state.takeDueRound (1).has_value());

        const auto moved = state.takeDueRound (1);
        ASSERT_TRUE (moved.has_value());
        EXPECT_EQ (recallsOf (*moved), roundOf (0, c.visibleTiles));

        for (size_t i = 0; i < moved->queries.size(); ++i)
        {
            // The page reads 4 at the start and 7 at the end, and the recalls between are named
            // "p7?", a text that would stand out if any of them reached a tile.
            const auto& query = moved->queries[i];
            const auto changes = query.kind == Query::Kind::page ? state.replied (pageReply (moved->tag, i == 0 ? 4 : 7))
                                                                 : state.replied (recallReply (moved->tag, query.recall, false, "p7?"));
            // Holds for the last reply too: the round ends there, but its results are thrown away.
            EXPECT_FALSE (changes.any()) << "reply " << i;
        }

        // The old page and its tiles stay, whole, until a round reads one page throughout.
        EXPECT_FALSE (state.isRoundInFlight());
        EXPECT_EQ (state.getPage(), 4);
        EXPECT_EQ (state.getTile (3), (PanelState::Recall { true, "r3" }));
        EXPECT_TRUE (state.isPressWaitingForRound()) << "the timer must come back at the next tick";
        EXPECT_FALSE (state.takeDueRound (0).has_value()) << "not at once: the budget holds";

        for (int tick = 1; tick < c.ticksToReread; ++tick)
            EXPECT_FALSE (state.takeDueRound (1).has_value()) << tick;

        // With twelve tiles this is the very next tick. Wide, a round is 50 queries, so a second
        // one has to wait a full period.
        const auto reread = state.takeDueRound (1);
        ASSERT_TRUE (reread.has_value());
        const auto changes = answer (state, *reread, 4, 7);
        EXPECT_FALSE (changes.any()) << "page 4 read at the start, page 7 at the end: dropped again";

        // Several ticks may be passed in one call, as after a timer that skipped some; here they
        // cover the whole wait at once.
        const auto settled = state.takeDueRound (c.ticksToReread);
        ASSERT_TRUE (settled.has_value());
        // Both reads now say 7, so the page changes from 4 to 7. Tile 3 reads the same as before,
        // since answer() gives the same names on any page.
        EXPECT_TRUE (answer (state, *settled, 7).page) << "7 at both ends: shown";
        EXPECT_EQ (state.getPage(), 7);
        EXPECT_EQ (state.getTile (3), (PanelState::Recall { true, "r3" }));
        EXPECT_FALSE (state.isPressWaitingForRound());
    }
}

TEST (PanelState, RoundsAtTicksKeepToTheBudgetEvenWhileThePageKeepsMoving)
{
    struct Case
    {
        const char* what;
        int visibleTiles;
        bool pageMoves;
        bool pressEveryTick;
    };

    const Case cases[] = {
        { "twelve tiles, pressed every tick", PanelState::recallsPerBank, false, true },
        { "twelve tiles, the page moving every round", PanelState::recallsPerBank, true, false },
        { "wide, pressed every tick", PanelState::numRecalls, false, true },
        { "wide, the page moving every round", PanelState::numRecalls, true, false },
        { "wide, both", PanelState::numRecalls, true, true },
    };

    // A wide round with its second page query is exactly the budget.
    EXPECT_EQ (1 + PanelState::numRecalls + 1, PanelState::maxQueriesPerRoundPeriod);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto state = connectedState();
        state.setVisibleTiles (c.visibleTiles);
        // The round that follows connecting is taken with no tick and is left out of the counts,
        // which cover rounds sent at ticks.
        answer (state, *state.takeDueRound (0));

        std::vector<int> sentAtTick;
        // Also supplies a new page number for each moving round and, at the end, the proof that
        // polling did not simply stop.
        int rounds = 0;

        for (int tick = 0; tick < 24; ++tick)
        {
            if (c.pressEveryTick)
                state.commandSent();

            int sent = 0;

            if (auto round = state.takeDueRound (1))
            {
                sent = (int) round->queries.size();
                // The end page is 5, 6, 7 and so on against 4 at the start, so with pageMoves the
                // two reads differ in every round and a new read is wanted each time.
                answer (state, *round, 4, c.pageMoves ? 5 + rounds : 4);
                ++rounds;
            }

            // Ticks without a round store 0, which keeps the index equal to the tick.
            sentAtTick.push_back (sent);
        }

        // The window slides one tick at a time, so two rounds that sit close together across a
        // period's edge are caught as well.
        for (size_t tick = 0; tick + PanelState::ticksPerRound <= sentAtTick.size(); ++tick)
        {
            int inPeriod = 0;

            for (size_t t = tick; t < tick + PanelState::ticksPerRound; ++t)
                inPeriod += sentAtTick[t];

            EXPECT_LE (inPeriod, PanelState::maxQueriesPerRoundPeriod) << "from tick " << tick;
        }

        // And no fewer than one round a period.
        EXPECT_GE (rounds, (int) sentAtTick.size() / PanelState::ticksPerRound);
    }
}

TEST (PanelState, RepliesMeantForAnotherBankLayoutOrPageAreDropped)
{
    struct Case
    {
        const char* what;
        // Plain function pointers are enough, as the lambdas capture nothing and get the state as
        // an argument.
        void (*change) (PanelState&);
        std::vector<int> nextRound;
    };

    const Case cases[] = {
        { "bank changed", [] (PanelState& s)
            { s.nextBank(); },
            roundOf (12, 12) },
        { "wide layout", [] (PanelState& s)
            { s.setVisibleTiles (PanelState::numRecalls); },
            roundOf (0, 48) },
        { "page chosen", [] (PanelState& s)
            { s.pageSent(); },
            roundOf (0, 12) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto state = connectedState();
        // Taken before the change, so its queries were made for the old bank, layout or page.
        const auto stale = state.takeDueRound (0);
        ASSERT_TRUE (stale.has_value());

        c.change (state);
        // A round that no longer fits still counts as in flight; sending the new one now would put
        // two on the wire.
        EXPECT_FALSE (state.takeDueRound (0).has_value()) << "the stale round's replies are still due";

        for (const auto& query : stale->queries)
        {
            // Both page reads say 9 and each reply is ok, so the round would be shown if the
            // change had not made it out of date.
            const auto changes = query.kind == Query::Kind::page ? state.replied (pageReply (stale->tag, 9))
                                                                 : state.replied (recallReply (stale->tag, query.recall, true, "old"));
            EXPECT_FALSE (changes.any());
        }

        // Nothing has been shown since connecting, so the page is still unknown and the tiles are
        // empty.
        EXPECT_EQ (state.getPage(), -1);

        for (int tile = 0; tile < PanelState::numRecalls; ++tile)
            EXPECT_EQ (state.getTile (tile), PanelState::Recall()) << tile;

        // With the last of them in, the new round goes at once.
        const auto next = state.takeDueRound (0);
        ASSERT_TRUE (next.has_value());
        EXPECT_EQ (recallsOf (*next), c.nextRound);
    }
}

TEST (PanelState, ABankChangeClearsItsTilesAndTheWayBackFromWideKeepsTheRound)
{
    auto state = connectedState();
    auto round = state.takeDueRound (0);
    answer (state, *round);
    ASSERT_EQ (state.getTile (1).name, "r1");

    const auto changes = state.nextBank();
    // The tiles must empty at once, since the names for the new bank arrive only with a later
    // round.
    EXPECT_TRUE (changes.bank);
    EXPECT_EQ (state.getTile (1), PanelState::Recall()) << "recall 1's name must not show as recall 13's";

    // Back from wide while a wide round is in flight: the first twelve still come in, the rest has no tile.
    state.nextBank();
    state.nextBank();
    state.nextBank();
    state.setVisibleTiles (PanelState::numRecalls);
    round = state.takeDueRound (0);
    ASSERT_TRUE (round.has_value());
    // Going from wide to twelve tiles keeps the round, because recalls 0 to 11 are part of it;
    // going the other way drops it, as a round of twelve cannot fill 48 tiles.
    state.setVisibleTiles (PanelState::recallsPerBank);
    // Answers all 48 recalls; those from 12 up must be taken without effect, and still count
    // towards the end of the round.
    answer (state, *round);
    EXPECT_EQ (state.getTile (11).name, "r11");
    EXPECT_EQ (state.getTile (12), PanelState::Recall());
    EXPECT_FALSE (state.isRoundInFlight());
}

TEST (PanelState, LosingTheLinkForgetsEverythingAndLateRepliesAreIgnored)
{
    auto state = connectedState();
    auto round = state.takeDueRound (0);
    answer (state, *round);
    state.refreshSoon();
    // Leaves a second round unanswered, so the link is lost with replies outstanding and a full
    // set of tiles on show.
    round = state.takeDueRound (1);
    ASSERT_TRUE (round.has_value());

    const auto changes = state.connectionChanged (false, {});
    EXPECT_TRUE (changes.connection);
    EXPECT_TRUE (changes.page);
    EXPECT_FALSE (state.isConnected());
    EXPECT_TRUE (state.getConsole().isEmpty());
    EXPECT_EQ (state.getPage(), -1);
    // The loss itself ends the round. Were it still in flight, the reconnect below could not start
    // a new one.
    EXPECT_FALSE (state.isRoundInFlight());

    for (int tile = 0; tile < PanelState::numRecalls; ++tile)
        EXPECT_EQ (state.getTile (tile), PanelState::Recall()) << tile;

    // The link fails what was in flight after it reports the loss.
    EXPECT_FALSE (state.replied (recallReply (round->tag, 3, true, "late")).any());
    EXPECT_FALSE (state.takeDueRound (1).has_value());

    // Back: a fresh round at once, and the old tag means nothing.
    state.connectionChanged (true, "127.0.0.1:6455");
    const auto fresh = state.takeDueRound (0);
    ASSERT_TRUE (fresh.has_value());
    // This reply is ok and names a recall that the new round asks for too, so only its older tag
    // gives it away. It must not count as one of the new round's replies either.
    EXPECT_FALSE (state.replied (recallReply (round->tag, 3, true, "late")).any());
    EXPECT_TRUE (state.isRoundInFlight());
}

TEST (PanelState, ALinkLostBeforeThePageWasReadStillReportsThePageAsUnknown)
{
    // The view shows its first text for the page until told; a loss must tell it.
    auto state = connectedState();
    ASSERT_TRUE (state.takeDueRound (0).has_value());
    // The page is -1 both before and after the loss, so comparing the two values would report no
    // change; the flag has to be set all the same.
    ASSERT_EQ (state.getPage(), -1);

    const auto changes = state.connectionChanged (false, {});
    EXPECT_TRUE (changes.connection);
    EXPECT_TRUE (changes.page);
    EXPECT_EQ (state.getPage(), -1);

    // Told once: the same news again changes nothing.
    EXPECT_FALSE (state.connectionChanged (false, {}).any());
}
