// The real Corvel serving OSC beside its window (--osc): a tool's command
// reaches the console, a subscriber sees the console, and a port in use ends
// the run at once with one line naming it.

#include "OscTestClient.h"
#include "WindowTestFixture.h"
#include "window/XvfbServer.h"
#include "wire/WireFrames.h"

namespace
{
using namespace WindowTesting;

/** A port nobody listens on now, UDP and TCP alike as far as the system knows. */
int freePort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

class OscWindow : public WindowTest
{
protected:
    const int oscPort = freePort();

    std::vector<std::string> corvelArguments() const override { return { "--osc", std::to_string (oscPort) }; }
};

TEST_F (OscWindow, AToolFiresARecallAndASubscriberSeesTheConsole)
{
    waitForFirstRefresh();

    OscTestClient tool (OscTestClient::Transport::udp, oscPort);
    tool.send ({ "/corvel/subscribe", {} });
    ASSERT_TRUE (tool.waitFor ("/corvel/out/status"));

    const auto status = tool.take();
    const auto found = std::find_if (status.begin(), status.end(), [] (const OscMessage& m)
        { return m.address == "/corvel/out/status"; });
    EXPECT_EQ (found->arguments, std::vector<OscMessage::Argument> { OscMessage::Argument::string ("Connected") });

    console->clearEvents();
    tool.send ({ "/corvel/recall/5/fire", { OscMessage::Argument::int32 (1) } });
    const auto frame = console->waitForEvent (ConsoleProcess::frame ("recall"));
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (WireFrames::fromJson (frame->getProperty ("bytes", {})), WireFrames::make (WireFrames::recall, 4));
}

class OscPortInUse : public WindowTest
{
protected:
    bool startsAtOnce() const override { return false; }
};

TEST_F (OscPortInUse, EndsTheRunWithOneLineNamingThePort)
{
    juce::DatagramSocket holder (false);
    ASSERT_TRUE (holder.bindToPort (0, "127.0.0.1"));
    const auto port = std::to_string (holder.getBoundPort());

    XvfbServer xvfb;
    ASSERT_TRUE (xvfb.start (folder.getChildFile ("xvfb.log").getFullPathName().toStdString())) << xvfb.getError();

    const auto log = folder.getChildFile ("corvel.log");
    ChildProcess corvel;
    auto command = CorvelLauncher::native().command;
    command.insert (command.end(), { "--console", "127.0.0.1:1", "--osc", port });
    ASSERT_TRUE (corvel.start (command, { { "DISPLAY", xvfb.getDisplayName() } }, log.getFullPathName().toStdString())) << corvel.getError();

    EXPECT_EQ (corvel.waitForExit (ConsoleProcess::defaultTimeoutMs), std::optional<int> (1)) << "no window with the port taken";
    EXPECT_EQ (log.loadFileAsString().toStdString(), "corvel: OSC port " + port + " is in use\n");
}
} // namespace
