#include "PanelState.h"

int PanelState::recallForTile (int tile) const noexcept
{
    return tile < recallsPerBank ? bank * recallsPerBank + tile : tile;
}

int PanelState::tileForRecall (int recall) const noexcept
{
    const int tile = recall < 0 || recall >= numRecalls ? -1
                     : visibleTiles > recallsPerBank    ? recall
                                                        : recall - bank * recallsPerBank;

    return tile >= 0 && tile < visibleTiles && recallForTile (tile) == recall ? tile : -1;
}

PanelState::Changes PanelState::connectionChanged (bool isConnected, const juce::String& consoleAddress)
{
    Changes changes;
    const auto address = isConnected ? consoleAddress : juce::String();

    if (isConnected == connected && address == console)
        return changes;

    changes.connection = true;
    connected = isConnected;
    console = address;

    // Whatever was in flight went with the old connection, or has no answer to come.
    inFlight.reset();

    if (connected)
    {
        refreshWanted = true;
        return changes;
    }

    refreshWanted = false;
    commandSinceRound = false;
    setPage (-1, changes);
    changes.page = true; // unknown now, even if it was never known
    clearTiles (0, numRecalls, changes);
    return changes;
}

PanelState::Changes PanelState::nextBank()
{
    Changes changes;
    bank = bank + 1 < numBanks ? bank + 1 : 0;
    changes.bank = true;

    // The tiles now stand for other recalls: nothing of the old bank may show under the new name.
    clearTiles (0, recallsPerBank, changes);
    startOver();
    return changes;
}

PanelState::Changes PanelState::setVisibleTiles (int count)
{
    Changes changes;

    if (count == visibleTiles)
        return changes;

    visibleTiles = count;
    clearTiles (recallsPerBank, numRecalls - recallsPerBank, changes);

    if (count > recallsPerBank)
    {
        if (bank != 0)
        {
            bank = 0;
            changes.bank = true;
            clearTiles (0, recallsPerBank, changes);
        }

        startOver();
    }

    // Back to twelve tiles: the round in flight still holds for them, and
    // replies for the hidden ones find no tile.
    return changes;
}

void PanelState::pageSent()
{
    startOver();
}

void PanelState::startOver() noexcept
{
    if (inFlight)
        inFlight->stale = true;

    refreshWanted = true;
}

PanelState::Changes PanelState::replied (const LpNet::Reply& reply)
{
    if (! inFlight || reply.tag != inFlight->tag)
        return {}; // from a round given up with its connection

    auto& round = *inFlight;
    const bool last = --round.repliesLeft <= 0;
    const int pageRead = reply.ok ? reply.page : -1;

    if (! round.stale)
    {
        if (reply.query.kind == LpNet::Query::Kind::recall)
        {
            // A failed reply shows nothing rather than the part of a name that came.
            Recall read;

            if (reply.ok)
                read = { reply.info.active, reply.info.name };

            round.recalls.emplace_back (reply.query.recall, std::move (read));
        }
        else if (! round.pageAtStart)
        {
            round.pageAtStart = pageRead;
        }
    }

    if (! last)
        return {};

    const auto ended = std::move (round);
    inFlight.reset();

    if (ended.stale)
        return {};

    return endRound (ended, pageRead);
}

PanelState::Changes PanelState::endRound (const Flight& round, int pageAtEnd)
{
    Changes changes;

    if (round.pageAtStart != pageAtEnd)
    {
        // Some names may be the old page's and some the new one's: none is
        // shown, and the next tick reads the page again.
        commandSinceRound = true;
        return changes;
    }

    setPage (pageAtEnd, changes);

    for (const auto& [recall, read] : round.recalls)
    {
        const int tile = tileForRecall (recall);

        if (tile >= 0 && tiles[(size_t) tile] != read)
        {
            tiles[(size_t) tile] = read;
            changes.tiles.set ((size_t) tile);
        }
    }

    return changes;
}

std::optional<PanelState::Round> PanelState::takeDueRound (int ticksPassed)
{
    const bool isTick = ticksPassed > 0;
    ticksSinceRound += juce::jmax (0, ticksPassed);

    if (! connected || inFlight)
        return std::nullopt;

    const int roundSize = 1 + visibleTiles + 1;
    const bool pressAllowsOne = commandSinceRound && (ticksSinceRound >= ticksPerRound || lastRoundSize + roundSize <= maxQueriesPerRoundPeriod);
    const bool due = refreshWanted || (isTick && (pressAllowsOne || ticksSinceRound >= ticksPerRound));

    if (! due)
        return std::nullopt;

    Round round;
    round.tag = ++lastTag;
    round.queries.push_back (LpNet::Query::page());

    for (int tile = 0; tile < visibleTiles; ++tile)
        round.queries.push_back (LpNet::Query::recallNumber (recallForTile (tile)));

    round.queries.push_back (LpNet::Query::page());

    inFlight = Flight { round.tag, (int) round.queries.size(), false, {}, {} };
    inFlight->recalls.reserve ((size_t) visibleTiles);
    lastRoundSize = (int) round.queries.size();
    ticksSinceRound = 0;
    refreshWanted = false;
    commandSinceRound = false;
    return round;
}

void PanelState::clearTiles (int first, int count, Changes& changes)
{
    for (int tile = first; tile < first + count; ++tile)
    {
        if (tiles[(size_t) tile] != Recall())
        {
            tiles[(size_t) tile] = {};
            changes.tiles.set ((size_t) tile);
        }
    }
}

void PanelState::setPage (int newPage, Changes& changes)
{
    if (newPage == page)
        return;

    page = newPage;
    changes.page = true;
}
