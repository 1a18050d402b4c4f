#include "remote/OscState.h"

#include <gtest/gtest.h>

namespace
{
using Argument = OscMessage::Argument;

ConsoleMirror::Snapshot connectedSnapshot()
{
    ConsoleMirror::Snapshot snapshot;
    snapshot.connected = true;
    snapshot.console = "10.0.0.5:6455";
    snapshot.page = 2;
    snapshot.recalls[0] = { true, "Blue Chase" };
    snapshot.recalls[47] = { false, juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcn")) };
    return snapshot;
}
} // namespace

TEST (OscState, FullStateNamesEverything)
{
    const auto messages = OscState::full (connectedSnapshot());
    ASSERT_EQ (messages.size(), 3u + 2u * ConsoleMirror::numRecalls);

    EXPECT_EQ (messages[0], (OscMessage { "/corvel/out/status", { Argument::string ("Connected") } }));
    EXPECT_EQ (messages[1], (OscMessage { "/corvel/out/console", { Argument::string ("10.0.0.5:6455") } }));
    EXPECT_EQ (messages[2], (OscMessage { "/corvel/out/page", { Argument::int32 (3) } }));
    EXPECT_EQ (messages[3], (OscMessage { "/corvel/out/recall/1/active", { Argument::int32 (1) } }));
    EXPECT_EQ (messages[4], (OscMessage { "/corvel/out/recall/1/name", { Argument::string ("Blue Chase") } }));
    EXPECT_EQ (messages[5], (OscMessage { "/corvel/out/recall/2/active", { Argument::int32 (0) } }));
    EXPECT_EQ (messages.back(), (OscMessage { "/corvel/out/recall/48/name", { Argument::string ("Gr\xc3\xbcn") } })) << "names go as UTF-8";

    const auto searching = OscState::full ({});
    EXPECT_EQ (searching[0], (OscMessage { "/corvel/out/status", { Argument::string ("Searching...") } }));
    EXPECT_EQ (searching[1], (OscMessage { "/corvel/out/console", { Argument::string ("") } }));
    EXPECT_EQ (searching[2], (OscMessage { "/corvel/out/page", { Argument::int32 (0) } })) << "0 while the page is unknown";
}

TEST (OscState, ChangesSendOnlyWhatChanged)
{
    ConsoleMirror::Changes changes;
    changes.recalls.set (7);
    changes.page = true;

    const auto messages = OscState::changed (connectedSnapshot(), changes);
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (messages[0].address, "/corvel/out/page");
    EXPECT_EQ (messages[1].address, "/corvel/out/recall/8/active");
    EXPECT_EQ (messages[2].address, "/corvel/out/recall/8/name");

    EXPECT_TRUE (OscState::changed (connectedSnapshot(), {}).empty());
}
