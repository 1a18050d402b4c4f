/*
 * Each test starts its own console process with one or two fault options and talks to it over raw
 * TCP or UDP sockets, so the expected bytes are compared exactly as they cross the wire. The ports
 * are known only once start() has succeeded, which is why connecting comes after it. Replies are
 * checked first, then the JSON events the console prints, such as the reason for a disconnect. The
 * timing tests lean on lower bounds, which a slow machine cannot break. Two parameterised suites
 * cover replies cut short and the signals that stop the console.
 */
#include "RawConnection.h"
#include "consoles/ConsoleProcess.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;

// Works on its own copy of the options, so callers can pass a braced list. With port 0 the system
// picks a free port, and consoles running side by side do not collide; the real number comes from
// getUdpPort().
std::vector<std::string> withFreeUdpPort (std::vector<std::string> args)
{
    args.push_back ("--udp-port");
    args.push_back ("0");
    return args;
}

// A missing property comes back as a void var, so the comparison in the test fails instead of the
// access.
juce::var property (const juce::var& event, const char* name)
{
    return event.getProperty (name, {});
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds, so a failed bound prints readable numbers.
long long msSince (Clock::time_point start, Clock::time_point end = Clock::now())
{
    // The cast drops fractions: 1499.9 ms counts as 1499, so a lower bound of 1500 cannot pass too
    // early.
    return std::chrono::duration_cast<std::chrono::milliseconds> (end - start).count();
}
} // namespace

TEST (consoleFaults, wrongEchoStartsEveryQueryReply)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--wrong-echo" }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    client.send (WireFrames::make (WireFrames::pageQuery));
    // The second argument replaces the echo byte at the start of the reply; the other two bytes
    // must be the normal ones.
    EXPECT_EQ (client.read (3), WireFrames::pageReply (0, WireFrames::recall));

    // For a recall query the expected wrong echo is one above the query's own code, unlike the
    // page reply above. Flag and name stay intact.
    const auto blueChase = WireFrames::recallReply (false, "Blue Chase", WireFrames::recallQuery + 1);
    client.send (WireFrames::make (WireFrames::recallQuery, 5));
    EXPECT_EQ (client.read (blueChase.size()), blueChase);
}

TEST (consoleFaults, byteDelayPacesEveryReplyByte)
{
    constexpr int delayMs = 150;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--byte-delay", std::to_string (delayMs) }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // The clock is read before the send. Read afterwards, it could miss part of the first delay
    // and break the lower bound.
    const auto sent = std::chrono::steady_clock::now();
    client.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (client.read (3), WireFrames::pageReply (0));

    // Only a lower bound: each of the three bytes waited its delay.
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    // Three bytes at 150 ms each make at least 450 ms.
    EXPECT_GE (elapsed, std::chrono::milliseconds (3 * delayMs));
}

TEST (consoleFaults, replyDelayHoldsRepliesToQueriesArrivingTogetherForOneDelay)
{
    // The bounds below work out as 1500 ms for the first byte and under 4500 ms for the last.
    // Replies delayed one behind another would need 6000 ms, so a slow machine has room without
    // hiding that mistake.
    constexpr int delayMs = 1500;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--reply-delay", std::to_string (delayMs) }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // All queries go into one buffer and leave in one send, so that they arrive together. The
    // expected replies are joined in the same order, because the console must not reorder them.
    auto queries = WireFrames::make (WireFrames::pageQuery);
    auto replies = WireFrames::pageReply (0);

    for (const auto& [recall, name] : { std::pair { 0, "Preshow Wash" }, std::pair { 5, "Blue Chase" }, std::pair { 47, "Work Lights" } })
    {
        queries = WireFrames::concat (queries, WireFrames::make (WireFrames::recallQuery, recall));
        replies = WireFrames::concat (replies, WireFrames::recallReply (false, name));
    }

    const auto sent = Clock::now();
    ASSERT_TRUE (client.send (queries));
    // The first byte is read alone to time the start of the first reply; the second read returns
    // when the last reply is complete.
    const auto first = client.read (1);
    const auto firstAt = Clock::now();
    const auto rest = client.read (replies.size() - 1);
    const auto lastAt = Clock::now();

    EXPECT_EQ (WireFrames::concat (first, rest), replies);
    EXPECT_GE (msSince (sent, firstAt), delayMs);

    // One behind another, the fourth reply would come 4 delays after the queries; together, all come after one.
    EXPECT_LT (msSince (sent, lastAt), 3 * delayMs);

    // The console says when they leave, all four at once.
    const auto released = console.waitForEvent (ConsoleProcess::event ("released"));
    ASSERT_TRUE (released.has_value());
    // One page query and three recall queries make four replies.
    EXPECT_EQ ((int) released->getProperty ("replies", 0), 4);
}

TEST (consoleFaults, replyDelayCountsFromEachQuerysOwnArrival)
{
    constexpr int delayMs = 1000;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--reply-delay", std::to_string (delayMs) }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    const auto firstSent = Clock::now();
    ASSERT_TRUE (client.send (WireFrames::make (WireFrames::pageQuery)));
    // The second query leaves half a delay after the first, so its reply is due about 1500 ms
    // after the first query, not at 1000 ms together with the first reply.
    std::this_thread::sleep_for (std::chrono::milliseconds (delayMs / 2));
    const auto secondSent = Clock::now();
    ASSERT_TRUE (client.send (WireFrames::make (WireFrames::recallQuery, 5)));

    EXPECT_EQ (client.read (3), WireFrames::pageReply (0));
    EXPECT_GE (msSince (firstSent), delayMs);

    const auto blueChase = WireFrames::recallReply (false, "Blue Chase");
    EXPECT_EQ (client.read (blueChase.size()), blueChase);
    // Had the second reply left along with the first, it would arrive only about 500 ms after its
    // query and fail here.
    EXPECT_GE (msSince (secondSent), delayMs);
}

TEST (consoleFaults, replyDelayAndByteDelayAddUp)
{
    constexpr int replyDelayMs = 600;
    constexpr int byteDelayMs = 100;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--reply-delay", std::to_string (replyDelayMs), "--byte-delay", std::to_string (byteDelayMs) })))
        << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    const auto sent = Clock::now();
    client.send (WireFrames::make (WireFrames::pageQuery));
    const auto echo = client.read (1);
    // The reply delay passes first, then the delay of the first byte: 600 + 100 = 700 ms.
    EXPECT_GE (msSince (sent), replyDelayMs + byteDelayMs);
    EXPECT_EQ (WireFrames::concat (echo, client.read (2)), WireFrames::pageReply (0));
    // The reply delay counts once and the byte delay once for each of the three bytes: 600 + 300 =
    // 900 ms.
    EXPECT_GE (msSince (sent), replyDelayMs + 3 * byteDelayMs);
}

TEST (consoleFaults, closeAfterDropsTheConnectionAtTheNthFrame)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--close-after", "2" }))) << console.getError();

    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());
    // A recall is a command without a reply, yet it counts as the first frame.
    client.send (WireFrames::make (WireFrames::recall, 1));
    client.send (WireFrames::make (WireFrames::pageQuery)); // the second frame: acted on, never answered
    EXPECT_TRUE (client.waitForClose());

    const auto closed = console.waitForEvent (ConsoleProcess::event ("disconnected"));
    ASSERT_TRUE (closed.has_value());
    EXPECT_TRUE (property (*closed, "reason").toString().contains ("--close-after"));
    // Counted only after the disconnect event has arrived: events come in order, so a query event
    // printed before it would already be here.
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("query")), 0);

    // The next connection gets its own count.
    auto next = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (next.isOpen());
    next.send (WireFrames::make (WireFrames::pageQuery));
    // This is frame one of two on the new connection, so it is answered. With a count shared
    // between connections it would be the third frame.
    EXPECT_EQ (next.read (3), WireFrames::pageReply (0));
}

TEST (consoleFaults, refuseTcpAdvertisesAPortThatRefuses)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--refuse-tcp" }))) << console.getError();

    const auto listening = console.waitForEvent (ConsoleProcess::event ("listening"));
    ASSERT_TRUE (listening.has_value());
    EXPECT_EQ (property (*listening, "tcpOpen"), juce::var (false));
    // The console still names a port although it does not accept connections there; the checks
    // below need that number.
    ASSERT_GT (console.getTcpPort(), 0);

    const auto client = RawConnection::tcp (console.getTcpPort());
    EXPECT_FALSE (client.isOpen());
    // A refusal comes back at once as an error code, which tells it apart from a connection
    // attempt that merely times out.
    EXPECT_EQ (client.getConnectError(), ECONNREFUSED);

    // Discovery must keep working, since the fault is a console that answers polls but points
    // clients to a closed port.
    auto udp = RawConnection::udp();
    udp.sendTo (console.getUdpPort(), WireFrames::poll());
    // A timeout becomes an empty datagram, which the size check stops before bytes 16 and 17 are
    // read.
    const auto reply = udp.receiveDatagram().value_or (Bytes());
    ASSERT_EQ (reply.size(), 20u);
    // The port travels high byte first: 8080 would arrive as 0x1F 0x90, and (0x1F << 8) | 0x90
    // gives 8080 again.
    EXPECT_EQ ((reply[16] << 8) | reply[17], console.getTcpPort());
}

TEST (consoleFaults, pollReplyCanCarryIgnoreFlagAndAnotherAddressAndPort)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--ignore-flag", "--advertise-address", "192.168.1.20", "--advertise-port", "8080" })))
        << console.getError();

    auto udp = RawConnection::udp();
    udp.sendTo (console.getUdpPort(), WireFrames::poll());
    const auto reply = udp.receiveDatagram().value_or (Bytes());
    ASSERT_EQ (reply.size(), 20u);
    EXPECT_EQ (reply, WireFrames::discoveryReply (0xC0A80114, 8080, 0x01));
}

TEST (consoleFaults, endlessNameNeverEndsAndNeverBlocksOtherClients)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--endless-name" }))) << console.getError();

    auto endless = RawConnection::tcp (console.getTcpPort());
    auto other = RawConnection::tcp (console.getTcpPort());
    // Both clients are connected before the endless reply begins, so the second one depends on the
    // console serving it during the flood.
    ASSERT_TRUE (endless.isOpen() && other.isOpen());

    endless.send (WireFrames::make (WireFrames::recallQuery, 5));
    EXPECT_EQ (endless.read (2), (Bytes { WireFrames::recallQuery, 0x00 }));
    // A zero byte would end the name, so 20000 bytes without one show that no end is in sight.
    const auto name = endless.read (20000);
    ASSERT_EQ (name.size(), 20000u);
    EXPECT_TRUE (std::none_of (name.begin(), name.end(), [] (uint8_t b)
        { return b == 0; }));

    // The endless client stops reading; the console goes on serving the other.
    other.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (other.read (3), WireFrames::pageReply (0));

    // Once the socket buffers are full, the console has unsent data for this client. Waiting for
    // the disconnect makes sure it has dealt with that before the other client asks again.
    endless.close();
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("disconnected")).has_value());
    other.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (other.read (3), WireFrames::pageReply (0));
}

TEST (consoleFaults, aClientVanishingMidReplyDoesNotHurtTheConsole)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--byte-delay", "20" }))) << console.getError();

    {
        auto leaving = RawConnection::tcp (console.getTcpPort());
        ASSERT_TRUE (leaving.isOpen());
        // Recall 0 is "Preshow Wash", a reply of 12 + 3 = 15 bytes. At 20 ms each it takes about
        // 300 ms, so the client that leaves after one byte does so well before the end.
        leaving.send (WireFrames::make (WireFrames::recallQuery, 0));
        EXPECT_EQ (leaving.read (1), (Bytes { WireFrames::recallQuery }));
    }

    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("disconnected")).has_value());

    auto next = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (next.isOpen());
    next.send (WireFrames::make (WireFrames::pageQuery));
    EXPECT_EQ (next.read (3), WireFrames::pageReply (0));
    // Writing to a vanished peer can raise SIGPIPE, which ends a process by default, so the
    // console must still be alive here.
    EXPECT_TRUE (console.isRunning());
}

// One query on a fresh connection under a fault that cuts replies short,
// then a page query if the connection is still open.
struct CutReply
{
    const char* option;
    Bytes query;
    Bytes reply; // exactly what arrives before the console goes quiet or closes
    bool closes; // the console closes the connection after the reply
    Bytes followUp; // the answer to a later page query; empty: silence
    const char* reason; // of the "disconnected" event
    bool stalled; // that event carries stalledMs
};

// GoogleTest finds this by argument type and prints it for a failing row instead of raw bytes. It
// reads query[1], the command code behind the start byte, so a query needs at least two bytes.
static void PrintTo (const CutReply& c, std::ostream* out)
{
    *out << c.option << " query 0x" << std::hex << (int) c.query[1];
}

class ConsoleCutReply : public ::testing::TestWithParam<CutReply>
{
};

TEST_P (ConsoleCutReply, answersAsFarAsTheFaultAllows)
{
    const auto& c = GetParam();
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ c.option }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    client.send (c.query);

    if (c.closes)
    {
        // Reads on to the close, so any byte past the cut would show up here.
        EXPECT_EQ (client.read (c.reply.size() + 1), c.reply);
        EXPECT_TRUE (client.waitForClose());
    }

    // The console stalls before its last byte leaves, so it has stalled since at least then.
    auto lastByteAt = std::chrono::steady_clock::now();
    // Equal times make waitedMs zero for rows in which the console does the closing.
    auto closedAt = lastByteAt;

    if (! c.closes)
    {
        EXPECT_EQ (client.read (c.reply.size()), c.reply);
        lastByteAt = std::chrono::steady_clock::now();
        // Sent only after the first reply is in, so whatever is read next belongs to this query.
        client.send (WireFrames::make (WireFrames::pageQuery));

        // Silence can only be checked for a while; a slow machine merely checks less.
        const auto next = client.read (c.followUp.empty() ? 1 : c.followUp.size(), c.followUp.empty() ? 300 : 15000);
        EXPECT_EQ (next, c.followUp);

        // An answered follow-up moves the mark. In the recall row under "--stall-reply" the stall
        // begins with this page query, not with the recall before it, and measuring from the
        // recall would demand too long a stall.
        if (! next.empty())
            lastByteAt = std::chrono::steady_clock::now();

        EXPECT_TRUE (client.nothingPending()) << "the connection closed or sent more";

        // Taken before the close: the console may see the close before this thread runs on.
        closedAt = std::chrono::steady_clock::now();
        client.close();
    }

    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds> (closedAt - lastByteAt).count();
    const auto closed = console.waitForEvent (ConsoleProcess::event ("disconnected"));
    ASSERT_TRUE (closed.has_value());
    EXPECT_EQ (property (*closed, "reason").toString(), c.reason);
    // Checked both ways: a row without a stall must not carry the property at all.
    EXPECT_EQ (closed->hasProperty ("stalledMs"), c.stalled);

    // The console saw the stall begin before the echo left and the close after it came.
    if (c.stalled)
    {
        EXPECT_GE ((juce::int64) property (*closed, "stalledMs"), (juce::int64) waitedMs);
    }
}

// Under "--stall-reply" a page reply stops after its echo, while a recall reply arrives whole and
// only the later page query stalls. Under "--close-mid-name" page replies are untouched, but "Blue
// Chase" ends after echo, flag, 'B' and 'l', four bytes, and the console closes the connection.
INSTANTIATE_TEST_SUITE_P (console,
    ConsoleCutReply,
    ::testing::Values (
        CutReply { "--stall-reply", WireFrames::make (WireFrames::pageQuery), { WireFrames::pageQuery }, false, {}, "closed by client", true },
        CutReply { "--stall-reply", WireFrames::make (WireFrames::recallQuery, 5), WireFrames::recallReply (false, "Blue Chase"), false, { WireFrames::pageQuery }, "closed by client", true },
        CutReply { "--close-mid-name", WireFrames::make (WireFrames::pageQuery), WireFrames::pageReply (0), false, WireFrames::pageReply (0), "closed by client", false },
        CutReply { "--close-mid-name", WireFrames::make (WireFrames::recallQuery, 5), { WireFrames::recallQuery, 0x00, 'B', 'l' }, true, {}, "closed mid-name", false }));

TEST (consoleFaults, floodPollsSendsJunkToTheLatestPollAndAnswersOnlyTheChosenOne)
{
    constexpr int answeredPoll = 2;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--flood-polls", "--answer-on-poll", std::to_string (answeredPoll) }))) << console.getError();
    const auto validReply = WireFrames::discoveryReply (INADDR_LOOPBACK, console.getTcpPort());

    // Each poll from its own socket: the flood must follow the latest one.
    std::vector<RawConnection> sources;

    for (int poll = 1; poll <= 3; ++poll)
    {
        SCOPED_TRACE (poll);
        sources.push_back (RawConnection::udp());
        // This reference holds only until the next push_back, which may move the vector's
        // elements.
        auto& source = sources.back();
        ASSERT_TRUE (source.sendTo (console.getUdpPort(), WireFrames::poll()));

        // The answer is sent after a hundred junk datagrams; 300 read without it means none.
        int junk = 0;
        int valid = 0;

        // Ends at the valid reply or after 300 junk datagrams. A poll that goes unanswered
        // therefore costs 300 reads, while the answered one stops at the reply.
        while (junk < 300 && valid == 0)
        {
            const auto datagram = source.receiveDatagram();
            ASSERT_TRUE (datagram.has_value()) << "the flood stopped after " << junk << " datagrams";
            (*datagram == validReply ? valid : junk)++;
        }

        EXPECT_EQ (valid, poll == answeredPoll ? 1 : 0);
        EXPECT_GT (junk, 0) << "the valid reply must come amid junk, not first";
    }

    // Polls two and three each end the flood before them, so two floods are reported while the
    // console runs. The third is reported only on stopping, so the events are collected after
    // stop().
    ASSERT_TRUE (console.waitForCount (ConsoleProcess::event ("flooded"), 2));
    EXPECT_EQ (console.stop(), 0);

    std::vector<juce::var> polls, floods;

    // Both lists keep the order of arrival, so index i stands for the same poll in polls, floods
    // and sources.
    for (const auto& e : console.eventsSnapshot())
    {
        if (property (e, "event") == juce::var ("poll"))
            polls.push_back (e);
        else if (property (e, "event") == juce::var ("flooded"))
            floods.push_back (e);
    }

    // The last flood ends as the console stops.
    ASSERT_EQ (polls.size(), 3u);
    ASSERT_EQ (floods.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // The sockets were kept open in the vector, so their local ports can still be matched with
        // the addresses in the events.
        const auto source = "127.0.0.1:" + juce::String (sources[i].getLocalPort());
        EXPECT_EQ (property (polls[i], "from").toString(), source);
        // Polls count from 1 and the index from 0: i = 1 is poll 2, the one that is answered.
        EXPECT_EQ (property (polls[i], "answered"), juce::var ((int) i + 1 == answeredPoll));
        EXPECT_EQ (property (floods[i], "to").toString(), source);
        EXPECT_GT ((int) property (floods[i], "datagrams"), 0);
    }
}

// Pairs the signal to send with the name the console must print for it.
struct StopSignal
{
    int number;
    const char* name;
};

static void PrintTo (const StopSignal& s, std::ostream* out)
{
    *out << s.name;
}

class ConsoleStopSignal : public ::testing::TestWithParam<StopSignal>
{
};

TEST_P (ConsoleStopSignal, endsCleanlyWithAStoppedLine)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    // The signal goes straight to the process and not through stop(), so each signal's own
    // handling is tested.
    ASSERT_EQ (::kill (console.getPid(), GetParam().number), 0);
    const auto stopped = console.waitForEvent (ConsoleProcess::event ("stopped"));
    ASSERT_TRUE (stopped.has_value());
    EXPECT_EQ (property (*stopped, "signal").toString(), GetParam().name);
    // The console has already been told to end, and stop() still reports its exit status: 0, a
    // normal exit and not death by signal.
    EXPECT_EQ (console.stop(), 0);
    EXPECT_TRUE (client.waitForClose());
}

INSTANTIATE_TEST_SUITE_P (console, ConsoleStopSignal, ::testing::Values (StopSignal { SIGINT, "SIGINT" }, StopSignal { SIGTERM, "SIGTERM" }));
