#include "MirrorState.h"

MirrorState::MirrorState()
{
    makeRound (true);
}

MirrorState::Changes MirrorState::connectionChanged (bool isConnected, const juce::String& consoleAddress)
{
    Changes changes;
    const auto address = isConnected ? consoleAddress : juce::String();

    if (isConnected == snapshot.connected && address == snapshot.console)
        return changes;

    changes.connection = true;
    snapshot.connected = isConnected;
    snapshot.console = address;

    // Replies still on their way belong to the old connection.
    renewRound();

    if (isConnected)
        return changes;

    snapshot.page = -1;
    changes.page = true; // unknown now, even if it was never known

    for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
        forget (recall, changes);

    return changes;
}

MirrorState::Changes MirrorState::statusRead (int consolesAnswering, bool consoleAddressShared, const juce::String& searchTarget, const juce::String& retryNote)
{
    Changes changes;

    if (consolesAnswering != snapshot.consolesAnswering || consoleAddressShared != snapshot.consoleAddressShared
        || searchTarget != snapshot.searchTarget || retryNote != snapshot.retryNote)
    {
        snapshot.consolesAnswering = consolesAnswering;
        snapshot.consoleAddressShared = consoleAddressShared;
        snapshot.searchTarget = searchTarget;
        snapshot.retryNote = retryNote;
        changes.connection = true;
    }

    return changes;
}

MirrorState::Changes MirrorState::setWatched (Recalls recalls)
{
    Changes changes;

    if (recalls == watched)
        return changes;

    for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
        if (watched[(size_t) recall] && ! recalls[(size_t) recall])
            forget (recall, changes);

    // Fewer recalls: what is known of them stands, and the next round may wait for its pace.
    const bool onlyFewer = (recalls & ~watched).none();
    watched = recalls;
    makeRound (! onlyFewer);
    return changes;
}

MirrorState::Changes MirrorState::roundRead (juce::uint32 tag, const std::vector<LpNet::Reply>& replies)
{
    Changes changes;

    if (tag != round.tag || replies.size() != round.queries.size() || ! snapshot.connected)
        return changes; // for other recalls, an older page or a connection gone

    const auto& first = replies.front();
    const auto& last = replies.back();

    // Some names may be the old page's and some the new one's: none is taken.
    if (! first.ok || ! last.ok || first.page != last.page)
        return changes;

    ++roundsTaken;

    if (last.page != snapshot.page)
    {
        snapshot.page = last.page;
        changes.page = true;
    }

    for (const auto& reply : replies)
    {
        if (reply.query.kind != LpNet::Query::Kind::recall)
            continue;

        const auto recall = (size_t) reply.query.recall;

        // A failed reply shows nothing rather than the part of a name that came.
        const auto read = reply.ok ? Recall { reply.info.active, reply.info.name } : Recall();

        if (snapshot.recalls[recall] != read || ! snapshot.known[recall])
        {
            snapshot.recalls[recall] = read;
            snapshot.known.set (recall);
            changes.recalls.set (recall);
        }
    }

    return changes;
}

void MirrorState::makeRound (bool readAtOnce)
{
    ++round.tag;
    round.readAtOnce = readAtOnce;
    round.queries.clear();
    round.queries.push_back (LpNet::Query::page());

    for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
        if (watched[(size_t) recall])
            round.queries.push_back (LpNet::Query::recallNumber (recall));

    round.queries.push_back (LpNet::Query::page());
}

void MirrorState::forget (int recall, Changes& changes)
{
    const auto r = (size_t) recall;

    if (snapshot.known[r] || snapshot.recalls[r] != Recall())
    {
        snapshot.recalls[r] = {};
        snapshot.known.reset (r);
        changes.recalls.set (r);
    }
}
