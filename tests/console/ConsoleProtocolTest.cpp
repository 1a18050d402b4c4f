/*
 * Checks the console's normal behaviour at byte level: how it decodes command frames, answers
 * queries, reads show files and replies to discovery polls. Frames go out over raw sockets; the
 * bytes that return are compared with WireFrames' encoding, and the printed events show how the
 * console understood them. Several tests need an event to arrive before the next send, because
 * separate connections have no order between them. State such as the current page and the active
 * flags builds up within a test, so the order of its sends matters.
 */
#include "RawConnection.h"
#include "consoles/ConsoleProcess.h"
#include "link/LpNet.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;

namespace
{

// Every test but the poll tests leaves the discovery port alone, so it cannot meet another console there.
const std::vector<std::string> freeUdpPort { "--udp-port", "0" };

// One row pairs the frame to send with the event expected for it.
struct DecodedCommand
{
    Bytes frame;
    const char* command;
    const char* field; // nullptr: only the command is checked
    juce::var value;
};

// A property that is missing reads as a void var, so it fails a comparison with an expected value.
juce::var property (const juce::var& event, const char* name)
{
    return event.getProperty (name, {});
}

// Starts the console on a show file with this text; the file is gone once it has been read.
bool startWithShow (ConsoleProcess& console, const std::string& text)
{
    // mkstemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/corvel-console-show-XXXXXX";
    const int fd = ::mkstemp (path);

    if (fd < 0)
        return false;

    // A short write counts as failure: the console is then not started on a truncated show.
    const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    // The file is removed on both paths, but only after start() has returned, since the console
    // must read it first.
    const bool started = written && console.start ({ "--udp-port", "0", "--show", path });
    ::unlink (path);
    return started;
}
} // namespace

TEST (consoleProtocol, commandsAreDecodedAndNeverAnswered)
{
    // Levels and rates have 14 bits, and a fade rate is signed: 0x3FFD is 16381, and 16381 - 16384
    // gives -3. The same bits 0x3FFF mean 16383 as a level and -1 as a rate. The page set near the
    // end matters later, as the page reply must then name page 5.
    const std::vector<DecodedCommand> table {
        { WireFrames::make (WireFrames::gmLevel, 8192), "gmLevel", "level", 8192 },
        { WireFrames::make (WireFrames::gmLevel, 0x3FFF), "gmLevel", "level", 16383 },
        { WireFrames::make (WireFrames::gmFade, 0x3FFD), "gmFade", "rate", -3 },
        { WireFrames::make (WireFrames::gmFade, 0x3FFF), "gmFade", "rate", -1 },
        { WireFrames::make (WireFrames::gmFade, 3), "gmFade", "rate", 3 },
        { WireFrames::make (WireFrames::sequence, 0, 0), "sequence", "motion", "stop" },
        { WireFrames::make (WireFrames::sequence, 0, 1), "sequence", "motion", "reverse" },
        { WireFrames::make (WireFrames::sequence, 0, 2), "sequence", "motion", "bally" },
        { WireFrames::make (WireFrames::sequence, 0, 3), "sequence", "motion", "forward" },
        { WireFrames::make (WireFrames::sequence, 0, 4), "sequence", "motion", "step" },
        { WireFrames::make (WireFrames::tap), "tap", nullptr, {} },
        { WireFrames::make (WireFrames::recall, 28), "recall", "recall", 28 },
        { WireFrames::make (WireFrames::pageSet, 5), "pageSet", "page", 5 },
        { WireFrames::make (0x07, 1, 2), "unknown", "code", 7 },
    };

    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    for (const auto& row : table)
        ASSERT_TRUE (client.send (row.frame));

    // Every command has been decoded before the query goes out, so a wrong answer to one of them
    // would be read ahead of the page reply.
    ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("frame"), (int) table.size()));

    // The page reply is the first thing to come back: none of the commands was answered.
    ASSERT_TRUE (client.send (WireFrames::make (WireFrames::pageQuery)));
    EXPECT_EQ (client.read (3), WireFrames::pageReply (5));
    ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("frame"), (int) table.size() + 1));

    std::vector<juce::var> frames;

    for (const auto& e : console.eventsSnapshot())
        if (property (e, "event") == "frame")
            frames.push_back (e);

    // Stops the test before the loop below could index past the end of a shorter list.
    ASSERT_EQ (frames.size(), table.size() + 1);

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].command);
        EXPECT_EQ (WireFrames::fromJson (property (frames[i], "bytes")), table[i].frame);
        EXPECT_EQ (property (frames[i], "command").toString(), juce::String (table[i].command));

        // The tap and similar rows without a field are checked by bytes and command name only.
        if (table[i].field != nullptr)
        {
            EXPECT_EQ (property (frames[i], table[i].field), table[i].value);
        }
    }

    EXPECT_EQ (property (frames.back(), "command").toString(), "pageQuery");
    EXPECT_TRUE (client.nothingPending());
}

TEST (consoleProtocol, queriesAnswerFromTheShow)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // Sends one query and reads just as many bytes as its reply should have, so the next reply
    // starts where this one ended.
    auto queryRecall = [&] (int recall, size_t replySize)
    {
        client.send (WireFrames::make (WireFrames::recallQuery, recall));
        return client.read (replySize);
    };

    const auto blueChase = WireFrames::recallReply (false, "Blue Chase");
    EXPECT_EQ (queryRecall (5, blueChase.size()), blueChase);

    const auto answer = console.waitForEvent ([] (const juce::var& e)
        { return property (e, "event") == "query" && property (e, "kind") == "recall"; });
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (property (*answer, "recall"), juce::var (5));
    EXPECT_EQ (property (*answer, "name"), juce::var ("Blue Chase"));
    EXPECT_EQ (property (*answer, "active"), juce::var (false));
    EXPECT_EQ (WireFrames::fromJson (property (*answer, "reply")), blueChase);

    // Firing toggles.
    client.send (WireFrames::make (WireFrames::recall, 5));
    // The first recall turns it on and the second turns it off again, so only the flag differs
    // between the replies.
    EXPECT_EQ (queryRecall (5, blueChase.size()), WireFrames::recallReply (true, "Blue Chase"));
    client.send (WireFrames::make (WireFrames::recall, 5));
    EXPECT_EQ (queryRecall (5, blueChase.size()), blueChase);

    // Another page has other names, and its own active flags.
    client.send (WireFrames::make (WireFrames::pageSet, 1));
    client.send (WireFrames::make (WireFrames::pageQuery));
    // Proves that the page change has taken effect before names are read from the new page.
    EXPECT_EQ (client.read (3), WireFrames::pageReply (1));

    client.send (WireFrames::make (WireFrames::recallQuery, 5));
    const auto header = client.read (2);
    EXPECT_EQ (header, (Bytes { WireFrames::recallQuery, 0x00 }));
    Bytes name;

    // The length of this name is not known, so it is read byte by byte. The loop consumes the
    // ending zero, which leaves the stream at the start of the next reply, and a read that times
    // out ends it as well.
    for (auto b = client.read (1); b.size() == 1 && b[0] != 0; b = client.read (1))
        name.push_back (b[0]);

    EXPECT_FALSE (name.empty());
    EXPECT_NE (std::string (name.begin(), name.end()), "Blue Chase");

    // A page beyond the 24 is ignored; a recall beyond the 48 answers inactive and unnamed.
    client.send (WireFrames::make (WireFrames::pageSet, 24));
    client.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (client.read (3), WireFrames::pageReply (1));
    // Recalls run from 0 to 47. For 48 the reply shrinks to three bytes: echo, inactive flag and
    // the zero that ends an empty name.
    EXPECT_EQ (queryRecall (48, 3), WireFrames::recallReply (false, ""));

    // Matches the page number as well, because the earlier change to page 1 left a "pageSet" event
    // too.
    const auto ignoredPage = console.waitForEvent ([] (const juce::var& e)
        { return property (e, "command") == "pageSet" && property (e, "page") == juce::var (24); });
    ASSERT_TRUE (ignoredPage.has_value());
    EXPECT_EQ (property (*ignoredPage, "applied"), juce::var (false));
    EXPECT_TRUE (client.nothingPending());
}

TEST (consoleProtocol, framesSurviveSplitReadsAndNoise)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // Noise, then a page query one byte at a time.
    ASSERT_TRUE (client.send ({ 0x01, 0x02, 0x03 }));
    // The console reports the noise without waiting for a valid frame behind it.
    const auto noise = console.waitForEvent (ConsoleProcess::event ("skipped"));
    ASSERT_TRUE (noise.has_value());
    EXPECT_EQ (WireFrames::fromJson (property (*noise, "bytes")), (Bytes { 0x01, 0x02, 0x03 }));

    for (const auto byte : WireFrames::make (WireFrames::pageQuery))
    {
        ASSERT_TRUE (client.send ({ byte }));
        // The pause makes it likely that each byte reaches the console in a read of its own, so
        // the frame has to be put together across reads.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    EXPECT_EQ (client.read (3), WireFrames::pageReply (0));
    // Waits until the page query has been reported, so that this event does not turn up after the
    // events are cleared.
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("query")).has_value());

    // A start byte followed by a non-7-bit argument is no frame; the real frame behind it still counts.
    console.clearEvents();
    // Six bytes long like a frame, but the first argument 0x80 has its top bit set, which 7-bit
    // data cannot have.
    const Bytes broken { WireFrames::frameStart, WireFrames::recall, 0x80, 0x00, 0x00, 0x00 };
    ASSERT_TRUE (client.send (WireFrames::concat (broken, WireFrames::make (WireFrames::recall, 2))));
    const auto fired = console.waitForEvent (ConsoleProcess::frame ("recall"));
    ASSERT_TRUE (fired.has_value());
    EXPECT_EQ (property (*fired, "recall"), juce::var (2));

    const auto rejected = console.waitForEvent (ConsoleProcess::event ("skipped"));
    ASSERT_TRUE (rejected.has_value());
    // All six bytes are reported together as skipped, and the frame right behind them loses none
    // of its own.
    EXPECT_EQ (WireFrames::fromJson (property (*rejected, "bytes")), broken);
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("frame")), 1);
}

TEST (consoleProtocol, clientsShareOneShowAndGetTheirOwnReplies)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (freeUdpPort)) << console.getError();
    auto first = RawConnection::tcp (console.getTcpPort());
    auto second = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (first.isOpen() && second.isOpen());
    ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("connected"), 2));

    first.send (WireFrames::make (WireFrames::recall, 3));
    // The two connections have no common order. Without this wait the query of the second client
    // might be handled before the recall of the first.
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::frame ("recall")).has_value());

    // Each client asks something different at about the same time, so a reply sent to the wrong
    // connection would show up as wrong bytes.
    second.send (WireFrames::make (WireFrames::recallQuery, 3));
    first.send (WireFrames::make (WireFrames::pageQuery));
    const auto stageWash = WireFrames::recallReply (true, "Stage Wash Warm");
    EXPECT_EQ (second.read (stageWash.size()), stageWash);
    EXPECT_EQ (first.read (3), WireFrames::pageReply (0));

    first.close();
    const auto gone = console.waitForEvent (ConsoleProcess::event ("disconnected"));
    ASSERT_TRUE (gone.has_value());
    EXPECT_EQ (property (*gone, "reason"), juce::var ("closed by client"));

    // The other client leaving must not affect this connection.
    second.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (second.read (3), WireFrames::pageReply (0));
}

TEST (consoleProtocol, showFileNamesRecallsPageAfterPage)
{
    std::string text;

    for (int i = 1; i <= 50; ++i)
        text += (i == 2 ? std::string() : "Cue " + std::to_string (i)) + (i == 3 ? "\r\n" : "\n");

    ConsoleProcess console;
    ASSERT_TRUE (startWithShow (console, text)) << console.getError();

    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // The reply is three bytes longer than the name: echo, flag and ending zero.
    auto recall = [&] (int number, const std::string& name)
    {
        client.send (WireFrames::make (WireFrames::recallQuery, number));
        return client.read (name.size() + 3) == WireFrames::recallReply (false, name);
    };

    EXPECT_TRUE (recall (0, "Cue 1"));
    EXPECT_TRUE (recall (1, ""));
    EXPECT_TRUE (recall (2, "Cue 3"));
    EXPECT_TRUE (recall (47, "Cue 48"));

    client.send (WireFrames::make (WireFrames::pageSet, 1));
    EXPECT_TRUE (recall (0, "Cue 49"));
    EXPECT_TRUE (recall (1, "Cue 50"));
    EXPECT_TRUE (recall (2, ""));
}

TEST (consoleProtocol, pollOnTheDiscoveryPortIsAnswered)
{
    ConsoleProcess console;
    // Started without options so that it takes the default discovery port, the one this test is
    // about.
    ASSERT_TRUE (console.start()) << console.getError();
    ASSERT_EQ (console.getUdpPort(), LpNet::discoveryPort) << "the console answers where Corvel polls";

    auto udp = RawConnection::udp();
    ASSERT_TRUE (udp.isOpen());
    ASSERT_TRUE (udp.sendTo (LpNet::discoveryPort, WireFrames::poll()));

    const auto port = console.getTcpPort();
    const auto expected = WireFrames::discoveryReply (INADDR_LOOPBACK, port);
    // The comparison covers the empty case too: a timeout gives no datagram, which does not equal
    // the expected bytes.
    EXPECT_EQ (udp.receiveDatagram(), expected);

    const auto poll = console.waitForEvent (ConsoleProcess::event ("poll"));
    ASSERT_TRUE (poll.has_value());
    EXPECT_EQ (property (*poll, "answered"), juce::var (true));
    EXPECT_EQ (property (*poll, "advertised").toString(), "127.0.0.1:" + juce::String (port));
    EXPECT_EQ (WireFrames::fromJson (property (*poll, "bytes")), WireFrames::poll());
}

TEST (consoleProtocol, datagramsThatAreNoPollAreIgnored)
{
    const auto poll = WireFrames::poll();

    // Changes one byte in a fresh copy, so the faults of different rows do not add up.
    auto withByte = [&poll] (size_t index, uint8_t value)
    {
        auto p = poll;
        p[index] = value;
        return p;
    };

    // Every row has a single fault, so each check in the console has to reject it alone. The last
    // two have correct contents but are one byte too short and one byte too long.
    const std::vector<Bytes> notPolls {
        withByte (0, 'X'), // magic
        withByte (7, '!'), // magic without its zero byte
        withByte (8, 0x41), // a reply's opcode
        WireFrames::concat (WireFrames::magic(), { 0x00, 0x40, 0x00, 0x01 }), // opcode in the wrong byte order
        withByte (10, 0x01),
        withByte (11, 0x02), // marker
        Bytes (poll.begin(), poll.begin() + 11),
        WireFrames::concat (poll, { 0x00 }),
    };

    ConsoleProcess console;
    ASSERT_TRUE (console.start()) << console.getError();
    auto udp = RawConnection::udp();
    ASSERT_TRUE (udp.isOpen());

    for (size_t i = 0; i < notPolls.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (udp.sendTo (console.getUdpPort(), notPolls[i]));

        // The console reports a datagram only after answering it, so no answer can still be on its way.
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("poll"), (int) i + 1));
        // The wait above saw exactly this datagram's event come in, so the newest event belongs to
        // it.
        const auto last = console.eventsSnapshot().back();
        EXPECT_EQ (property (last, "answered"), juce::var (false));
        EXPECT_FALSE (property (last, "reason").toString().isEmpty());
        EXPECT_TRUE (udp.nothingPending());
    }

    // A valid poll at the end shows that the console was listening all along, and that the silence
    // before was a decision.
    ASSERT_TRUE (udp.sendTo (console.getUdpPort(), poll));
    EXPECT_EQ (udp.receiveDatagram().value_or (Bytes()).size(), 20u);
}

TEST (consoleProtocol, namesTravelAsWrittenAndPrintAsValidJson)
{
    struct Name
    {
        std::string inFile; // and on the wire
        juce::String inEvent;
    };

    // 0xE9 alone is no valid UTF-8, so the event shows U+FFFD, the bytes EF BF BD, while the wire
    // keeps 0xE9. Proper UTF-8 passes unchanged in both. The control character is a literal of its
    // own, because in "\x01ctl" the letter c would be read as another hex digit.
    const std::vector<Name> names {
        { "Caf\xE9", juce::String::fromUTF8 ("Caf\xEF\xBF\xBD") }, // Latin-1: replaced in JSON only
        { "\"Quote\" \\ back", "\"Quote\" \\ back" },
        { "\x01"
          "ctl",
            juce::String::charToString (1) + "ctl" },
        { "B\xC3\xBChne", juce::String::fromUTF8 ("B\xC3\xBChne") },
    };

    std::string text;

    for (const auto& name : names)
        text += name.inFile + "\n";

    ConsoleProcess console;
    ASSERT_TRUE (startWithShow (console, text)) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (i);
        // The expected reply is built from the bytes of the file, so any conversion on the way to
        // the wire would fail here.
        const auto reply = WireFrames::recallReply (false, names[i].inFile);
        client.send (WireFrames::make (WireFrames::recallQuery, (int) i));
        EXPECT_EQ (client.read (reply.size()), reply);

        // The reply can arrive before its event is collected. Waiting for query number i + 1 makes
        // the newest event the one for this name.
        ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("query"), (int) i + 1));
        const auto query = console.eventsSnapshot().back();
        EXPECT_EQ (property (query, "name").toString(), names[i].inEvent);
    }
}

TEST (consoleProtocol, hideQueriesAnswersQueriesWithoutPrintingThem)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0", "--hide-queries" })) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    client.send (WireFrames::make (WireFrames::pageQuery));
    // A command between the two queries: it must still be printed, and it turns recall 5 on, so
    // the reply below carries the active flag.
    client.send (WireFrames::make (WireFrames::recall, 5));
    client.send (WireFrames::make (WireFrames::recallQuery, 5));
    EXPECT_EQ (client.read (3), WireFrames::pageReply (0));
    const auto blueChase = WireFrames::recallReply (true, "Blue Chase");
    EXPECT_EQ (client.read (blueChase.size()), blueChase);

    // Lines come in order: once the tap's line is in, any line for the queries before it would be too.
    client.send (WireFrames::make (WireFrames::tap));
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::frame ("tap")).has_value());

    // The recall was printed once, which shows that the option hides the queries and not the other
    // frames.
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("recall")), 1);
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("query")), 0);
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("pageQuery")), 0);
    EXPECT_EQ (console.countEvents (ConsoleProcess::frame ("recallQuery")), 0);
}
