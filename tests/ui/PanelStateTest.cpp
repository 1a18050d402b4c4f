#include "ui/PanelState.h"

#include <gtest/gtest.h>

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

std::vector<int> recallsOf (const PanelState::Round& round)
{
    std::vector<int> recalls;

    for (const auto& query : round.queries)
        recalls.push_back (query.kind == Query::Kind::page ? -1 : query.recall);

    return recalls;
}

// -1 for the page query, then the recalls in order.
std::vector<int> roundOf (int firstRecall, int count)
{
    std::vector<int> recalls { -1 };

    for (int i = 0; i < count; ++i)
        recalls.push_back (firstRecall + i);

    return recalls;
}

juce::String nameOf (int recall) { return "r" + juce::String (recall); }

/** Answers every query of a round as a console on page 4 whose odd recalls are active would. */
void answer (PanelState& state, const PanelState::Round& round)
{
    for (const auto& query : round.queries)
    {
        if (query.kind == Query::Kind::page)
            state.replied (pageReply (round.tag, 4));
        else
            state.replied (recallReply (round.tag, query.recall, query.recall % 2 == 1, nameOf (query.recall)));
    }
}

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

    auto round = state.takeDueRound (0);
    ASSERT_TRUE (round.has_value());
    EXPECT_EQ (recallsOf (*round), roundOf (0, 12));

    answer (state, *round);
    EXPECT_EQ (state.getPage(), 4);
    EXPECT_EQ (state.getTile (3), (PanelState::Recall { true, "r3" }));
    EXPECT_EQ (state.getTile (4), (PanelState::Recall { false, "r4" }));

    // Wide: every recall, bank 0.
    auto wide = connectedState();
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
    EXPECT_GT (second->tag, first->tag);
    answer (state, *second);

    for (int round = 0; round < 3; ++round)
    {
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

        EXPECT_EQ (roundTicks.size(), (size_t) (8 / c.ticksBetweenRounds));
    }
}

TEST (PanelState, RepliesChangeOnlyWhatTheyChange)
{
    auto state = connectedState();
    const auto round = state.takeDueRound (0);
    ASSERT_TRUE (round.has_value());

    auto changes = state.replied (pageReply (round->tag, 4));
    EXPECT_TRUE (changes.page);
    EXPECT_FALSE (changes.tiles.any());

    changes = state.replied (recallReply (round->tag, 2, true, "Wash"));
    EXPECT_FALSE (changes.page);
    EXPECT_EQ (changes.tiles.count(), 1u);
    EXPECT_TRUE (changes.tiles[2]);

    // An empty, inactive recall is what the tile shows already.
    changes = state.replied (recallReply (round->tag, 3, false, {}));
    EXPECT_FALSE (changes.any());

    // The same again in the next round: nothing to redraw.
    for (int recall = 4; recall < 12; ++recall)
        state.replied (recallReply (round->tag, recall, false, {}));

    state.replied (recallReply (round->tag, 0, false, {}));
    state.replied (recallReply (round->tag, 1, false, {}));
    ASSERT_FALSE (state.isRoundInFlight());

    state.refreshSoon();
    const auto again = state.takeDueRound (0);
    ASSERT_TRUE (again.has_value());
    EXPECT_FALSE (state.replied (pageReply (again->tag, 4)).any());
    EXPECT_FALSE (state.replied (recallReply (again->tag, 2, true, "Wash")).any());

    // Failures: the page is unknown, the recall shows nothing, not half a name.
    EXPECT_TRUE (state.replied (pageReply (again->tag, 0, false)).page);
    EXPECT_EQ (state.getPage(), -1);
    EXPECT_TRUE (state.replied (recallReply (again->tag, 2, true, "Wa", false)).tiles[2]);
    EXPECT_EQ (state.getTile (2), PanelState::Recall());
}

TEST (PanelState, RepliesMeantForAnotherBankLayoutOrPageAreDropped)
{
    struct Case
    {
        const char* what;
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
        const auto stale = state.takeDueRound (0);
        ASSERT_TRUE (stale.has_value());

        c.change (state);
        EXPECT_FALSE (state.takeDueRound (0).has_value()) << "the stale round's replies are still due";

        for (const auto& query : stale->queries)
        {
            const auto changes = query.kind == Query::Kind::page ? state.replied (pageReply (stale->tag, 9))
                                                                 : state.replied (recallReply (stale->tag, query.recall, true, "old"));
            EXPECT_FALSE (changes.any());
        }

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
    EXPECT_TRUE (changes.bank);
    EXPECT_EQ (state.getTile (1), PanelState::Recall()) << "recall 1's name must not show as recall 13's";

    // Back from wide while a wide round is in flight: the first twelve still come in, the rest has no tile.
    state.nextBank();
    state.nextBank();
    state.nextBank();
    state.setVisibleTiles (PanelState::numRecalls);
    round = state.takeDueRound (0);
    ASSERT_TRUE (round.has_value());
    state.setVisibleTiles (PanelState::recallsPerBank);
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
    round = state.takeDueRound (1);
    ASSERT_TRUE (round.has_value());

    const auto changes = state.connectionChanged (false, {});
    EXPECT_TRUE (changes.connection);
    EXPECT_TRUE (changes.page);
    EXPECT_FALSE (state.isConnected());
    EXPECT_TRUE (state.getConsole().isEmpty());
    EXPECT_EQ (state.getPage(), -1);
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
    EXPECT_FALSE (state.replied (recallReply (round->tag, 3, true, "late")).any());
    EXPECT_TRUE (state.isRoundInFlight());
}
