// Phones and tablets, the overlay, over a real server on loopback: what it
// shows, pairing open only while it shows, the QR code drawn crisp and true
// to its modules, a port in use said in one line, and where its parts go.

#include "PanelTestUtils.h"

#include "consoles/TestSocket.h"
#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "remote/RemoteServer.h"
#include "ui/AboutComponent.h"
#include "ui/LivePanelComponent.h"
#include "ui/RemoteOverlayComponent.h"

using namespace PanelTestUtils;

namespace
{
class RemoteOverlay : public ::testing::Test
{
protected:
    juce::Button& button (RemoteOverlayComponent& overlay, const juce::String& name) { return *findChild<juce::Button> (overlay, name); }

    juce::String text (RemoteOverlayComponent& overlay, const juce::String& name) { return findChild<juce::Label> (overlay, name)->getText(); }

    LpNet net { "127.0.0.1", 1 }; // a fixed console nobody answers at: no search
    ConsoleMirror mirror { net };
    IoThread io;
    RemoteServer server { mirror, io };
};

TEST_F (RemoteOverlay, PairingByQrIsOpenWhileItShowsAndItShowsTheServersAddressesAndCode)
{
    ASSERT_TRUE (server.start (0, IpAddress::localhost).wasOk());
    EXPECT_FALSE (server.isPairingOpen());

    {
        RemoteOverlayComponent overlay (server);
        EXPECT_TRUE (server.isPairingOpen());

        const auto pairing = server.getPairing();
        ASSERT_FALSE (pairing.addresses.isEmpty());
        EXPECT_EQ (overlay.getShownAddress(), pairing.addresses[0]);
        EXPECT_EQ (overlay.getShownQrText(), pairing.pairAddresses[0]);
        EXPECT_EQ (overlay.getShownCode(), pairing.code);
        EXPECT_EQ (text (overlay, "code"), pairing.code.substring (0, 3) + " " + pairing.code.substring (3));
        EXPECT_TRUE (text (overlay, "address").contains (pairing.addresses[0]));
        EXPECT_EQ (text (overlay, "devices"), "No device paired yet");

        // View only: its own address, in the QR code and as text.
        auto& viewOnly = button (overlay, "View only");
        viewOnly.setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (overlay.getShownQrText(), pairing.viewOnlyAddresses[0]);
        EXPECT_EQ (text (overlay, "caption"), "View only: " + pairing.viewOnlyAddresses[0]);
        viewOnly.setToggleState (false, juce::sendNotificationSync);
        EXPECT_EQ (overlay.getShownQrText(), pairing.pairAddresses[0]);
        EXPECT_FALSE (text (overlay, "caption").contains (pairing.viewOnlyAddresses[0]));

        // A new code: new secrets, shown at once.
        button (overlay, "New code").triggerClick();
        EXPECT_TRUE (pumpUntil ([&]
            { return overlay.getShownQrText() != pairing.pairAddresses[0]; },
            5000));
        EXPECT_EQ (overlay.getShownQrText(), server.getPairing().pairAddresses[0]);
        EXPECT_EQ (overlay.getShownCode(), server.getPairing().code);
    }

    EXPECT_FALSE (server.isPairingOpen()) << "pairing by QR stayed open with the overlay gone";
    EXPECT_TRUE (server.isRunning()) << "closing the overlay stopped serving";
}

TEST_F (RemoteOverlay, TheQrCodeIsDrawnCrispModuleForModule)
{
    ASSERT_TRUE (server.start (0, IpAddress::localhost).wasOk());

    for (auto size : { juce::Point<int> (320, 480), { 480, 320 }, { 1024, 768 }, { 200, 300 } })
    {
        SCOPED_TRACE (size.toString());
        RemoteOverlayComponent overlay (server);
        overlay.setSize (size.x, size.y);
        auto* view = findChild<QrCodeView> (overlay, "QR code");
        ASSERT_NE (view, nullptr);
        const auto& code = view->getCode();
        ASSERT_GT (code.getSize(), 20);

        const auto area = view->getCodeBounds();
        const auto span = code.getSize() + 2 * QrCode::quietZone;
        ASSERT_EQ (area.getWidth() % span, 0) << "modules are not whole pixels";
        const auto module = area.getWidth() / span;
        EXPECT_GE (module, 2) << "too small to scan";

        juce::Image image (juce::Image::RGB, view->getWidth(), view->getHeight(), true);
        {
            juce::Graphics g (image);
            view->paintEntireComponent (g, true);
        }

        int grey = 0, wrong = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto argb = image.getPixelAt (x, y).getARGB();
                const bool black = argb == 0xff000000u;

                if (! black && argb != 0xffffffffu)
                {
                    ++grey;
                    continue;
                }

                const auto mx = (x - area.getX()) / module - QrCode::quietZone;
                const auto my = (y - area.getY()) / module - QrCode::quietZone;

                if (black != code.isDark (mx, my))
                    ++wrong;
            }

        EXPECT_EQ (grey, 0) << "pixels neither black nor white";
        EXPECT_EQ (wrong, 0) << "pixels that differ from their module";
    }
}

TEST_F (RemoteOverlay, StartsServingOnFirstUseAndSaysWhenThePortIsInUse)
{
    {
        TestSocket squatter (TestSocket::Type::stream);
        ASSERT_TRUE (squatter.bind (0, RemoteServer::defaultPort) && squatter.listen (4));

        RemoteOverlayComponent overlay (server);
        EXPECT_FALSE (server.isRunning());
        EXPECT_TRUE (overlay.getError().contains (juce::String (RemoteServer::defaultPort))) << overlay.getError();
        EXPECT_TRUE (text (overlay, "caption").startsWith ("Not serving: ")) << text (overlay, "caption");
        EXPECT_EQ (overlay.getShownCode(), "");
        EXPECT_EQ (overlay.getShownQrText(), "");
        EXPECT_FALSE (server.isPairingOpen());
    }

    RemoteOverlayComponent overlay (server);
    EXPECT_TRUE (server.isRunning());
    EXPECT_EQ (server.getPort(), RemoteServer::defaultPort);
    EXPECT_EQ (overlay.getError(), "");
    EXPECT_TRUE (server.isPairingOpen());
}

TEST_F (RemoteOverlay, RAndTheAboutViewOpenItOverThePanelAndEscapeClosesIt)
{
    ASSERT_TRUE (server.start (0, IpAddress::localhost).wasOk());
    LivePanelComponent panel (mirror);
    const auto shown = [&panel]
    { return findChild<RemoteOverlayComponent> (panel, RemoteOverlayComponent::componentName) != nullptr; };

    // A panel with no server to offer has no such overlay.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('r')));
    EXPECT_FALSE (shown());

    panel.setRemoteServer (&server);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('r')));
    ASSERT_TRUE (shown());
    EXPECT_TRUE (server.isPairingOpen());
    panel.keyStateChanged (false);

    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (shown());
    EXPECT_FALSE (server.isPairingOpen());

    // From the About view: its button closes it and opens Phones and tablets.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('i')));
    panel.keyStateChanged (false);
    ASSERT_TRUE (pumpUntil ([&panel]
        { return findChild<AboutComponent> (panel, AboutComponent::componentName) != nullptr; },
        5000));
    auto* about = findChild<AboutComponent> (panel, AboutComponent::componentName);
    auto* phones = findChild<juce::TextButton> (*about, "Phones and tablets");
    ASSERT_TRUE (phones != nullptr && phones->isVisible());
    phones->triggerClick();
    EXPECT_TRUE (pumpUntil (shown, 5000));
    EXPECT_EQ (findChild<AboutComponent> (panel, AboutComponent::componentName), nullptr);
    EXPECT_TRUE (server.isPairingOpen());
}

TEST (RemoteOverlayLayout, EveryPartLiesInsideTheViewAndApartFromTheOthers)
{
    for (auto size : { juce::Point<int> (320, 480), { 480, 320 }, { 1024, 768 }, { 768, 1024 } })
    {
        for (int rows = 0; rows <= RemoteOverlayComponent::maxDeviceRows; ++rows)
        {
            SCOPED_TRACE (size.toString() + ", " + juce::String (rows) + " devices");
            const auto layout = RemoteOverlayComponent::layoutFor (size.x, size.y, rows);
            const juce::Rectangle<int> view (size.x, size.y);

            std::vector<juce::Rectangle<int>> parts { layout.title, layout.address, layout.nextAddress, layout.qrCode, layout.caption, layout.code, layout.viewOnly, layout.devicesHeader, layout.newCode, layout.done, layout.oscSwitch, layout.oscStatus };

            for (auto* list : { &layout.deviceNames, &layout.disconnectButtons, &layout.forgetButtons })
                parts.insert (parts.end(), list->begin(), list->end());

            // At the window's first size, every device row fits.
            EXPECT_TRUE (size != juce::Point<int> (320, 480) || (int) layout.forgetButtons.size() == rows) << layout.forgetButtons.size() << " rows fit";

            for (size_t i = 0; i < parts.size(); ++i)
            {
                EXPECT_FALSE (parts[i].isEmpty()) << "part " << i;
                EXPECT_TRUE (view.contains (parts[i])) << "part " << i << " " << parts[i].toString();

                for (size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE (parts[i].intersects (parts[j])) << "parts " << i << " and " << j;
            }

            EXPECT_GE (layout.qrCode.getWidth(), 160) << "a QR code too small to scan from across a desk";
            EXPECT_EQ (layout.qrCode.getWidth(), layout.qrCode.getHeight());
        }
    }
}
} // namespace
