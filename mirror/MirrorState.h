#pragma once

#include "ConsoleMirror.h"

#include <bitset>
#include <vector>

/**
    What the mirror knows of the console, kept apart from the link and from
    any view: the connection, the page and every watched recall's state and
    name, and the standing round of queries that keeps them current.

    The round reads the page, every watched recall and the page again. What
    it read is taken only if both reads of the page agree: the desk may turn
    the page while a round is on the wire, and its new names must never show
    under the old page's number. A round whose page moved is dropped whole
    (the next one reads again).

    The round carries a tag that changes whenever what it must read changes
    (the watched recalls, or a page sent from here), so a reply to a round
    made for other recalls or the old page is dropped and never mixes with
    the new. A recall no longer watched is forgotten: it shows nothing rather
    than what it read long ago.
*/
class MirrorState final
{
public:
    using Snapshot = ConsoleMirror::Snapshot;
    using Changes = ConsoleMirror::Changes;
    using Recall = ConsoleMirror::Recall;
    using Recalls = std::bitset<ConsoleMirror::numRecalls>;

    /** The queries of the standing round, and the tag its replies carry. */
    struct Round
    {
        juce::uint32 tag = 1;
        std::vector<LpNet::Query> queries;
        bool readAtOnce = true; // it reads what no round read yet; else it may wait for its pace
    };

    MirrorState();

    const Snapshot& getSnapshot() const noexcept { return snapshot; }
    const Round& getRound() const noexcept { return round; }
    const Recalls& getWatched() const noexcept { return watched; }

    /** Rounds taken into the snapshot: their tag was the round's and their page held still. */
    int getRoundsTaken() const noexcept { return roundsTaken; }

    /** The link came up or went down; going down forgets everything read,
        and reports the page as changed (to unknown) even if it was never read. */
    Changes connectionChanged (bool isConnected, const juce::String& consoleAddress);

    /** The link's status beside the connection itself. */
    Changes statusRead (int consolesAnswering, bool consoleAddressShared, const juce::String& searchTarget, const juce::String& retryNote);

    /** The union of what the views show. */
    Changes setWatched (Recalls recalls);

    /** The console was told to change its page: what is in flight read the old one. */
    void pageSent() noexcept { renewRound(); }

    /** The next round is read afresh and reported even if it reads what the last one did. */
    void renewRound() noexcept
    {
        ++round.tag;
        round.readAtOnce = true;
    }

    /** A standing round's replies, in the order of its queries. */
    Changes roundRead (juce::uint32 tag, const std::vector<LpNet::Reply>& replies);

private:
    void makeRound (bool readAtOnce);
    void forget (int recall, Changes& changes);

    Snapshot snapshot;
    Recalls watched;
    Round round;
    int roundsTaken = 0;
};
