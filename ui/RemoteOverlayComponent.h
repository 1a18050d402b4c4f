#pragma once

#include "QrCodeView.h"
#include "remote/OscServer.h"
#include "remote/RemoteServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/**
    The "Phones and tablets" overlay: how to reach Corvel's panel from a
    phone or a tablet, and who has.

    It starts the server on the default port the first time it opens (a
    port in use is said in one line) and keeps pairing by QR code open for
    as long as it shows. For each of the machine's IPv4 addresses in turn
    ("Next address") it shows the address to open, the QR code of the
    pairing address (or, with "View only" on, of the view-only address, then
    also shown as text under the code) and the six-digit code; "New code" renews the code and
    both addresses. Below come the paired devices, each with "Disconnect"
    (its page reconnects by itself) and "Forget" (it must pair again).

    Given an OSC server, a switch turns OSC on (with the port and networks
    the command line set) and off, and a line says where it listens, whom it
    hears and how many senders it dropped, read again each second while OSC
    is on and the view shows.

    It never closes itself: "Done" calls onDone from the message loop, so the
    owner (the live panel) may delete the view there. It holds the server's
    onDevicesChanged while it lives. The server must outlive the view.
*/
class RemoteOverlayComponent final : public juce::Component,
                                     private juce::Button::Listener,
                                     private juce::Timer
{
public:
    explicit RemoteOverlayComponent (RemoteServer& server, OscServer* osc = nullptr);
    ~RemoteOverlayComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Called from the message loop after "Done" is clicked. */
    std::function<void()> onDone;

    /** The view's component name, by which it can be found. */
    static constexpr const char* componentName = "Phones and tablets";

    /** Device rows shown at most; more are counted in the header. */
    static constexpr int maxDeviceRows = 4;

    /** Where everything goes in a view of this size with this many device rows shown. */
    struct Layout
    {
        juce::Rectangle<int> title, address, nextAddress, qrCode, caption, code, viewOnly, devicesHeader;
        std::vector<juce::Rectangle<int>> deviceNames, disconnectButtons, forgetButtons;
        juce::Rectangle<int> newCode, done;
        juce::Rectangle<int> oscSwitch, oscStatus;
    };

    static Layout layoutFor (int width, int height, int deviceRows);

    /** Reads the server again: pairing, addresses, devices. */
    void refresh();

    /** What is shown, for tests and tools. */
    juce::String getShownAddress() const;
    juce::String getShownQrText() const { return qrText; }
    juce::String getShownCode() const;
    juce::String getError() const { return error; }
    juce::String getShownOscStatus() const;
    const std::vector<RemoteServer::Device>& getShownDevices() const noexcept { return devices; }

private:
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void showOsc();
    void showPairing();
    void showDevices();
    juce::TextButton& addButton (std::unique_ptr<juce::TextButton>& slot, const juce::String& text);
    juce::Label& addLabel (std::unique_ptr<juce::Label>& slot, const juce::String& name, juce::Justification justification);

    RemoteServer& server;
    OscServer* osc;
    juce::String oscError;
    RemoteServer::Pairing pairing;
    std::vector<RemoteServer::Device> devices;
    int addressIndex = 0;
    juce::String qrText;
    juce::String error;

    std::unique_ptr<juce::Label> titleLabel, addressLabel, captionLabel, codeLabel, devicesLabel;
    std::unique_ptr<juce::TextButton> nextAddressButton, newCodeButton, doneButton;
    std::unique_ptr<juce::ToggleButton> viewOnlyButton, oscButton;
    std::unique_ptr<juce::Label> oscLabel;
    std::unique_ptr<QrCodeView> qrView;
    juce::OwnedArray<juce::Label> deviceLabels;
    juce::OwnedArray<juce::TextButton> disconnectButtons, forgetButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteOverlayComponent)
};
