// The OSC switch of the Phones and tablets overlay, over a real OSC server on
// loopback: on and off with the command line's port and networks, what it
// says it hears and how many it dropped, and a port in use said in one line.

#include "PanelTestUtils.h"

#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "remote/OscServer.h"
#include "remote/RemoteServer.h"
#include "ui/RemoteOverlayComponent.h"

using namespace PanelTestUtils;

namespace
{
int freePort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

class OscOverlay : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (remote.start (0, IpAddress::localhost).wasOk()); }

    juce::ToggleButton& oscSwitch (RemoteOverlayComponent& overlay) { return *findChild<juce::ToggleButton> (overlay, "OSC"); }

    juce::String status (RemoteOverlayComponent& overlay) { return findChild<juce::Label> (overlay, "osc status")->getText(); }

    LpNet net { "127.0.0.1", 1 }; // a fixed console nobody answers at: no search
    ConsoleMirror mirror { net };
    IoThread io;
    RemoteServer remote { mirror, io };
    OscServer osc { mirror, io };
};
} // namespace

TEST_F (OscOverlay, TheSwitchStartsAndStopsOscWithTheCommandLinesPortAndNetworks)
{
    const auto port = freePort();
    osc.configure (port, { *OscAllowList::Network::parse ("192.168.1.0/24") });

    RemoteOverlayComponent overlay (remote, &osc);
    EXPECT_FALSE (oscSwitch (overlay).getToggleState());
    EXPECT_EQ (status (overlay), "Off; port " + juce::String (port) + " (UDP and TCP), hears this computer, 192.168.1.0/24");

    oscSwitch (overlay).triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
        { return osc.isRunning(); }));
    EXPECT_EQ (osc.getPort(), port);
    EXPECT_TRUE (oscSwitch (overlay).getToggleState());
    EXPECT_EQ (status (overlay), "On port " + juce::String (port) + " (UDP and TCP), hears this computer, 192.168.1.0/24; 0 dropped");

    oscSwitch (overlay).triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
        { return ! osc.isRunning(); }));
    EXPECT_FALSE (oscSwitch (overlay).getToggleState());
}

TEST_F (OscOverlay, APortInUseIsSaidAndTheSwitchStaysOff)
{
    juce::DatagramSocket holder (false);
    ASSERT_TRUE (holder.bindToPort (0, "127.0.0.1"));
    osc.configure (holder.getBoundPort(), {});

    RemoteOverlayComponent overlay (remote, &osc);
    oscSwitch (overlay).triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
        { return status (overlay).startsWith ("OSC:"); }));
    EXPECT_EQ (status (overlay), "OSC: port " + juce::String (holder.getBoundPort()) + " is in use");
    EXPECT_FALSE (oscSwitch (overlay).getToggleState());
    EXPECT_FALSE (osc.isRunning());
}

TEST_F (OscOverlay, WithoutAnOscServerThereIsNoSwitch)
{
    RemoteOverlayComponent overlay (remote);
    EXPECT_EQ (findChild<juce::ToggleButton> (overlay, "OSC"), nullptr);
}
