#include "remote/OscState.h"

namespace
{
using Argument = OscMessage::Argument;

void addConnection (std::vector<OscMessage>& messages, const ConsoleMirror::Snapshot& snapshot)
{
    messages.push_back ({ "/corvel/out/status", { Argument::string (snapshot.connected ? OscState::connectedText : OscState::searchingText) } });
    messages.push_back ({ "/corvel/out/console", { Argument::string (snapshot.connected ? snapshot.console.toStdString() : std::string()) } });
}

void addPage (std::vector<OscMessage>& messages, const ConsoleMirror::Snapshot& snapshot)
{
    messages.push_back ({ "/corvel/out/page", { Argument::int32 (snapshot.page < 0 ? 0 : snapshot.page + 1) } });
}

void addRecall (std::vector<OscMessage>& messages, const ConsoleMirror::Snapshot& snapshot, int recall)
{
    const auto& info = snapshot.recalls[(size_t) recall];
    const auto prefix = "/corvel/out/recall/" + std::to_string (recall + 1);
    messages.push_back ({ prefix + "/active", { Argument::int32 (info.active ? 1 : 0) } });
    messages.push_back ({ prefix + "/name", { Argument::string (info.name.toStdString()) } });
}
} // namespace

std::vector<OscMessage> OscState::full (const ConsoleMirror::Snapshot& snapshot)
{
    ConsoleMirror::Changes everything;
    everything.connection = everything.page = true;
    everything.recalls.set();
    return changed (snapshot, everything);
}

std::vector<OscMessage> OscState::changed (const ConsoleMirror::Snapshot& snapshot, const ConsoleMirror::Changes& changes)
{
    std::vector<OscMessage> messages;

    if (changes.connection)
        addConnection (messages, snapshot);

    if (changes.page)
        addPage (messages, snapshot);

    for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
        if (changes.recalls[(size_t) recall])
            addRecall (messages, snapshot, recall);

    return messages;
}
