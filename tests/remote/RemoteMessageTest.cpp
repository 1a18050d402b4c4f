#include "remote/RemoteMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
using Kind = RemoteMessage::Kind;

RemoteMessage::Command command (Kind kind, int number = 0)
{
    RemoteMessage::Command c;
    c.kind = kind;
    c.number = number;
    return c;
}
} // namespace

TEST (RemoteMessage, ReadsEveryCommandAndWritesItBack)
{
    struct Case
    {
        const char* text;
        RemoteMessage::Command command;
    };

    RemoteMessage::Command watch = command (Kind::watch);
    watch.recalls.set (0).set (11).set (47);

    const Case cases[] = {
        { R"({"cmd":"recall","n":1})", command (Kind::recall, 1) },
        { R"({"cmd":"recall","n":48})", command (Kind::recall, 48) },
        { R"({"cmd":"stop"})", command (Kind::stop) },
        { R"({"cmd":"tap"})", command (Kind::tap) },
        { R"({"cmd":"step"})", command (Kind::step) },
        { R"({"cmd":"forward"})", command (Kind::forward) },
        { R"({"cmd":"reverse"})", command (Kind::reverse) },
        { R"({"cmd":"bounce"})", command (Kind::bounce) },
        { R"({"cmd":"gm","action":"fullon"})", command (Kind::gmFullOn) },
        { R"({"cmd":"gm","action":"fadeon"})", command (Kind::gmFadeOn) },
        { R"({"cmd":"gm","action":"fadeoff"})", command (Kind::gmFadeOff) },
        { R"({"cmd":"gm","action":"fulloff"})", command (Kind::gmFullOff) },
        { R"({"cmd":"page","n":24})", command (Kind::page, 24) },
        { R"({"cmd":"page","step":1})", command (Kind::pageStep, 1) },
        { R"({"cmd":"page","step":-1})", command (Kind::pageStep, -1) },
        { R"({"cmd":"watch","recalls":[1,12,48]})", watch },
        { R"({"cmd":"watch","recalls":[]})", command (Kind::watch) },
        { R"(  {"n":5, "cmd":"recall"} )", command (Kind::recall, 5) },
    };

    for (const auto& c : cases)
    {
        const auto read = RemoteMessage::read (c.text);
        ASSERT_TRUE (read.has_value()) << c.text;
        EXPECT_TRUE (*read == c.command) << c.text;
        EXPECT_EQ (read->drivesConsole(), c.command.kind != Kind::watch);

        const auto again = RemoteMessage::read (RemoteMessage::write (*read));
        ASSERT_TRUE (again.has_value()) << RemoteMessage::write (*read);
        EXPECT_TRUE (*again == c.command) << RemoteMessage::write (*read);
    }
}

TEST (RemoteMessage, RefusesAnythingElse)
{
    const char* cases[] = {
        "",
        "null",
        "[]",
        "\"stop\"",
        "{}",
        R"({"cmd":"recall"})",
        R"({"cmd":"recall","n":0})",
        R"({"cmd":"recall","n":49})",
        R"({"cmd":"recall","n":-1})",
        R"({"cmd":"recall","n":5.0})",
        R"({"cmd":"recall","n":"5"})",
        R"({"cmd":"recall","n":18446744073709551617})",
        R"({"cmd":"recall","n":5,"extra":1})",
        R"({"cmd":"page","n":0})",
        R"({"cmd":"page","n":25})",
        R"({"cmd":"page","step":0})",
        R"({"cmd":"page","step":2})",
        R"({"cmd":"page","n":3,"step":1})",
        R"({"cmd":"gm"})",
        R"({"cmd":"gm","action":"blackout"})",
        R"({"cmd":"gm","action":1})",
        R"({"cmd":"stop","n":1})",
        R"({"cmd":"Stop"})",
        R"({"cmd":"fire","n":1})",
        R"({"cmd":1})",
        R"({"cmd":"watch","recalls":[0]})",
        R"({"cmd":"watch","recalls":[49]})",
        R"({"cmd":"watch","recalls":"1"})",
        R"({"cmd":"watch","recalls":[[1]]})",
        R"({"cmd":"stop"} {"cmd":"stop"})",
        R"({"cmd":"stop")",
        "{\"cmd\":\"st\xffop\"}",
    };

    for (const auto* text : cases)
        EXPECT_FALSE (RemoteMessage::read (text).has_value()) << text;

    // Too many watched recalls, and a message over the limit however well formed.
    std::string many = R"({"cmd":"watch","recalls":[)";

    for (int i = 0; i < 49; ++i)
        many += (i > 0 ? "," : "") + std::to_string (i % 48 + 1);

    EXPECT_FALSE (RemoteMessage::read (many + "]}").has_value());

    const std::string padded = R"({"cmd":"stop")" + std::string (RemoteMessage::maxIncomingBytes, ' ') + "}";
    EXPECT_FALSE (RemoteMessage::read (padded).has_value());
}

TEST (RemoteMessage, StateCarriesThePageTheLinkAndEveryRecall)
{
    ConsoleMirror::Snapshot snapshot;
    snapshot.connected = true;
    snapshot.console = "127.0.0.1:6455";
    snapshot.page = 2;
    snapshot.recalls[0] = { true, "Blue Chase" };
    snapshot.recalls[47] = { false, juce::String::fromUTF8 ("Gr\xc3\xbcn \"2\"") };
    snapshot.known.set (0).set (47);

    const auto state = nlohmann::json::parse (RemoteMessage::writeState (snapshot, true));
    EXPECT_EQ (state["type"], "state");
    EXPECT_EQ (state["viewOnly"], true);
    EXPECT_EQ (state["linkUp"], true);
    EXPECT_EQ (state["status"], "Connected");
    EXPECT_EQ (state["console"], "127.0.0.1:6455");
    EXPECT_EQ (state["page"], 3);
    EXPECT_EQ (state["pages"], 24);
    ASSERT_EQ (state["recalls"].size(), 48u);
    EXPECT_EQ (state["recalls"][0], nlohmann::json::parse (R"({"n":1,"name":"Blue Chase","active":true,"known":true})"));
    EXPECT_EQ (state["recalls"][47]["name"], "Gr\xc3\xbcn \"2\"");
    EXPECT_EQ (state["recalls"][47]["n"], 48);
    EXPECT_EQ (state["recalls"][5]["known"], false);

    ConsoleMirror::Snapshot down;
    const auto searching = nlohmann::json::parse (RemoteMessage::writeState (down, false));
    EXPECT_EQ (searching["linkUp"], false);
    EXPECT_EQ (searching["viewOnly"], false);
    EXPECT_EQ (searching["status"], "Searching...");
    EXPECT_EQ (searching["page"], 0);
}
