#pragma once

#include "link/LpNet.h"

#include <array>
#include <bitset>
#include <optional>
#include <utility>
#include <vector>

/**
    What the live panel shows of the console, kept apart from any component:
    the connection and the console's address, the page, the bank, the state
    and name on each recall tile, and the round of queries in flight that
    keeps them current.

    A round reads the page, every visible recall and the page again. What it
    read is shown once its last reply is in, and only if both reads of the
    page agree: the desk may turn the page while a round is on the wire, and
    its new names must never show under the old page's number. A round whose
    page moved is dropped whole (the page and tiles shown stay as they were)
    and read again at the next tick, as after a press.

    One round is due at the first tick after a press or a moved page (unless
    that would send more than maxQueriesPerRoundPeriod queries within
    ticksPerRound ticks), and otherwise every ticksPerRound ticks; one is due
    at once after the link connects and after the bank, the layout or the
    page is changed here. A new round starts only when the last one's replies
    are all in, so a slow link never piles queries up. A reply to a round made
    for another bank, layout or page is dropped, so tiles never mix them.

    The panel feeds it the link's events, its ticks and its presses, sends the
    rounds it hands out, and redraws what each call reports as changed.
    Tiles count from 0: the first twelve show the bank's recalls, tiles 12 to
    47 (only in the wide layout, where the bank is 0) show recalls 12 to 47.
*/
class PanelState final
{
public:
    static constexpr int numRecalls = 48;
    static constexpr int recallsPerBank = 12;
    static constexpr int numBanks = 4;

    /** Ticks between two rounds while nothing was pressed. */
    static constexpr int ticksPerRound = 2;

    /** Queries that rounds made at ticks may send within ticksPerRound ticks:
        one wide round (numRecalls recalls and two page reads, 50 queries),
        not two. A press in the wide layout may so wait a tick more for its
        round. */
    static constexpr int maxQueriesPerRoundPeriod = 50;

    /** What one tile shows: a recall's state and name, as the link reads them. */
    using Recall = LpNet::RecallInfo;

    /** What a call changed, so the view redraws only that. */
    struct Changes
    {
        bool connection = false; // connected, or the console's address
        bool page = false;
        bool bank = false;
        std::bitset<numRecalls> tiles;

        bool any() const noexcept { return connection || page || bank || tiles.any(); }
    };

    /** The queries of one round, and the tag their replies carry. */
    struct Round
    {
        juce::uint32 tag = 0;
        std::vector<LpNet::Query> queries;
    };

    bool isConnected() const noexcept { return connected; }

    /** "address:port" of the console while connected; empty otherwise. */
    const juce::String& getConsole() const noexcept { return console; }

    /** Zero-based; -1 while unknown. */
    int getPage() const noexcept { return page; }

    int getBank() const noexcept { return bank; }
    int getVisibleTiles() const noexcept { return visibleTiles; }
    const Recall& getTile (int tile) const noexcept { return tiles[(size_t) tile]; }
    bool isRoundInFlight() const noexcept { return inFlight.has_value(); }

    /** The recall a tile fires and shows. */
    int recallForTile (int tile) const noexcept;

    /** The tile that shows a recall, or -1 if none does. */
    int tileForRecall (int recall) const noexcept;

    /** The link came up or went down; going down forgets everything read,
        and reports the page as changed (to unknown) even if it was never read. */
    Changes connectionChanged (bool isConnected, const juce::String& consoleAddress);

    /** The next of the four banks, after the last the first. */
    Changes nextBank();

    /** recallsPerBank or numRecalls tiles; the wide layout's numRecalls puts the bank at 0. */
    Changes setVisibleTiles (int count);

    /** The panel told the console to change its page: what is in flight is for the old one. */
    void pageSent();

    /** A command went to the console; it may have put other recalls out. */
    void commandSent() noexcept { commandSinceRound = true; }

    /** Asks for a round as soon as none is in flight. */
    void refreshSoon() noexcept { refreshWanted = true; }

    /** A reply from the link. Nothing shows before the round's last reply. */
    Changes replied (const LpNet::Reply& reply);

    /** True while a press, or a round whose page moved, waits for a round at the next tick. */
    bool isPressWaitingForRound() const noexcept { return commandSinceRound; }

    /** The round due now, if any, after ticksPassed ticks (0: asked at once, not at a tick). */
    std::optional<Round> takeDueRound (int ticksPassed);

private:
    struct Flight
    {
        juce::uint32 tag = 0;
        int repliesLeft = 0;
        bool stale = false;
        std::optional<int> pageAtStart; // -1: its read failed
        std::vector<std::pair<int, Recall>> recalls; // read so far, by recall number
    };

    // The round's last reply: what it read, if the page held still meanwhile.
    Changes endRound (const Flight& round, int pageAtEnd);
    void clearTiles (int first, int count, Changes& changes);
    void setPage (int newPage, Changes& changes);
    // What is in flight no longer fits what is shown: its replies are dropped,
    // and a round goes as soon as they are in.
    void startOver() noexcept;

    bool connected = false;
    juce::String console;
    int page = -1;
    int bank = 0;
    int visibleTiles = recallsPerBank;
    std::array<Recall, numRecalls> tiles;

    std::optional<Flight> inFlight;
    juce::uint32 lastTag = 0;
    int ticksSinceRound = 0;
    int lastRoundSize = 0;
    bool refreshWanted = false;
    bool commandSinceRound = false;
};
