#include "Frames.h"
#include "RawConnection.h"
#include "support/ConsoleProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
using Bytes = std::vector<uint8_t>;

std::vector<std::string> withFreeUdpPort (std::vector<std::string> args)
{
    args.push_back ("--udp-port");
    args.push_back ("0");
    return args;
}

juce::var property (const juce::var& event, const char* name)
{
    return event.getProperty (name, {});
}
} // namespace

TEST (consoleFaults, wrongEchoStartsEveryQueryReply)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--wrong-echo" }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    client.send (Frames::make (0x13));
    EXPECT_EQ (client.read (3), (Bytes { 0x14, 0x00, 0x00 }));

    const auto blueChase = Frames::recallReply (false, "Blue Chase", 0x16);
    client.send (Frames::make (0x15, 5));
    EXPECT_EQ (client.read (blueChase.size()), blueChase);
}

TEST (consoleFaults, byteDelayPacesEveryReplyByte)
{
    constexpr int delayMs = 150;
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--byte-delay", std::to_string (delayMs) }))) << console.getError();
    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());

    const auto sent = std::chrono::steady_clock::now();
    client.send (Frames::make (0x13));
    EXPECT_EQ (client.read (3), (Bytes { 0x13, 0x00, 0x00 }));

    // Only a lower bound: each of the three bytes waited its delay.
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_GE (elapsed, std::chrono::milliseconds (3 * delayMs));
}

TEST (consoleFaults, closeAfterDropsTheConnectionAtTheNthFrame)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--close-after", "2" }))) << console.getError();

    auto client = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (client.isOpen());
    client.send (Frames::make (0x14, 1));
    client.send (Frames::make (0x13)); // the second frame: acted on, never answered
    EXPECT_TRUE (client.waitForClose());

    const auto closed = console.waitForEvent (ConsoleProcess::event ("disconnected"));
    ASSERT_TRUE (closed.has_value());
    EXPECT_TRUE (property (*closed, "reason").toString().contains ("--close-after"));
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("query")), 0);

    // The next connection gets its own count.
    auto next = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (next.isOpen());
    next.send (Frames::make (0x13));
    EXPECT_EQ (next.read (3), (Bytes { 0x13, 0x00, 0x00 }));
}

TEST (consoleFaults, refuseTcpAdvertisesAPortThatRefuses)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--refuse-tcp" }))) << console.getError();

    const auto listening = console.waitForEvent (ConsoleProcess::event ("listening"));
    ASSERT_TRUE (listening.has_value());
    EXPECT_EQ (property (*listening, "tcpOpen"), juce::var (false));
    ASSERT_GT (console.getTcpPort(), 0);

    const auto client = RawConnection::tcp (console.getTcpPort());
    EXPECT_FALSE (client.isOpen());
    EXPECT_EQ (client.getConnectError(), ECONNREFUSED);

    auto udp = RawConnection::udp();
    udp.sendTo (console.getUdpPort(), Frames::poll());
    const auto reply = udp.receiveDatagram();
    ASSERT_EQ (reply.size(), 20u);
    EXPECT_EQ ((reply[16] << 8) | reply[17], console.getTcpPort());
}

TEST (consoleFaults, pollReplyCanCarryIgnoreFlagAndAnotherAddressAndPort)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--ignore-flag", "--advertise-address", "192.168.1.20", "--advertise-port", "8080" })))
        << console.getError();

    auto udp = RawConnection::udp();
    udp.sendTo (console.getUdpPort(), Frames::poll());
    const auto reply = udp.receiveDatagram();
    ASSERT_EQ (reply.size(), 20u);
    EXPECT_EQ (Bytes (reply.begin() + 12, reply.end()), (Bytes { 0xC0, 0xA8, 0x01, 0x14, 0x1F, 0x90, 0x01, 0x00 }));
}

TEST (consoleFaults, endlessNameNeverEndsAndNeverBlocksOtherClients)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--endless-name" }))) << console.getError();

    auto endless = RawConnection::tcp (console.getTcpPort());
    auto other = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (endless.isOpen() && other.isOpen());

    endless.send (Frames::make (0x15, 5));
    EXPECT_EQ (endless.read (2), (Bytes { 0x15, 0x00 }));
    const auto name = endless.read (20000);
    ASSERT_EQ (name.size(), 20000u);
    EXPECT_TRUE (std::none_of (name.begin(), name.end(), [] (uint8_t b)
        { return b == 0; }));

    // The endless client stops reading; the console goes on serving the other.
    other.send (Frames::make (0x13));
    EXPECT_EQ (other.read (3), (Bytes { 0x13, 0x00, 0x00 }));

    endless.close();
    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("disconnected")).has_value());
    other.send (Frames::make (0x13));
    EXPECT_EQ (other.read (3), (Bytes { 0x13, 0x00, 0x00 }));
}

TEST (consoleFaults, aClientVanishingMidReplyDoesNotHurtTheConsole)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start (withFreeUdpPort ({ "--byte-delay", "20" }))) << console.getError();

    {
        auto leaving = RawConnection::tcp (console.getTcpPort());
        ASSERT_TRUE (leaving.isOpen());
        leaving.send (Frames::make (0x15, 0));
        EXPECT_EQ (leaving.read (1), (Bytes { 0x15 }));
    }

    ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("disconnected")).has_value());

    auto next = RawConnection::tcp (console.getTcpPort());
    ASSERT_TRUE (next.isOpen());
    next.send (Frames::make (0x13));
    EXPECT_EQ (next.read (3), (Bytes { 0x13, 0x00, 0x00 }));
    EXPECT_TRUE (console.isRunning());
}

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

    ASSERT_EQ (::kill (console.getPid(), GetParam().number), 0);
    const auto stopped = console.waitForEvent (ConsoleProcess::event ("stopped"));
    ASSERT_TRUE (stopped.has_value());
    EXPECT_EQ (property (*stopped, "signal").toString(), GetParam().name);
    EXPECT_EQ (console.stop(), 0);
    EXPECT_TRUE (client.waitForClose());
}

INSTANTIATE_TEST_SUITE_P (console, ConsoleStopSignal, ::testing::Values (StopSignal { SIGINT, "SIGINT" }, StopSignal { SIGTERM, "SIGTERM" }));
