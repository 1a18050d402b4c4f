#include "RemoteOverlayComponent.h"

namespace
{
const juce::Colour background (0xff182d3a);
const juce::Colour textColour (juce::Colours::white);
const juce::Colour dimText (0xff9fb3bf);

juce::String spacedCode (const juce::String& code)
{
    return code.length() == 6 ? code.substring (0, 3) + " " + code.substring (3) : code;
}

juce::String describe (const RemoteServer::Device& device)
{
    auto text = device.name.isNotEmpty() ? device.name : juce::String ("Device");

    if (device.address.isNotEmpty())
        text << " (" << device.address << ")";

    if (device.viewOnly)
        text << ", view only";

    text << (device.connections > 0 ? ", connected" : ", away");
    return text;
}
} // namespace

RemoteOverlayComponent::RemoteOverlayComponent (RemoteServer& serverToUse, OscServer* oscToOffer)
    : server (serverToUse),
      osc (oscToOffer)
{
    setName (componentName);
    setWantsKeyboardFocus (true); // takes the keyboard while open, so no key reaches a button under it

    addLabel (titleLabel, "title", juce::Justification::centred).setText (componentName, juce::dontSendNotification);
    addLabel (addressLabel, "address", juce::Justification::centredLeft);
    addLabel (captionLabel, "caption", juce::Justification::centred);
    addLabel (codeLabel, "code", juce::Justification::centred);
    addLabel (devicesLabel, "devices", juce::Justification::centredLeft);
    captionLabel->setColour (juce::Label::textColourId, dimText);

    addButton (nextAddressButton, "Next address");
    addButton (newCodeButton, "New code").setTooltip ("A new code and new pairing addresses; devices already paired stay");
    addButton (doneButton, "Done");

    viewOnlyButton = std::make_unique<juce::ToggleButton> ("View only");
    viewOnlyButton->setTooltip ("The QR code pairs a device that sees the console and sends nothing");
    viewOnlyButton->setColour (juce::ToggleButton::textColourId, textColour);
    viewOnlyButton->setColour (juce::ToggleButton::tickColourId, textColour);
    viewOnlyButton->addListener (this);
    addAndMakeVisible (viewOnlyButton.get());

    if (osc != nullptr)
    {
        oscButton = std::make_unique<juce::ToggleButton> ("OSC");
        oscButton->setTooltip ("Show-control tools (QLab, Companion, TouchOSC) drive the console over OSC, UDP and TCP, and see it change");
        oscButton->setColour (juce::ToggleButton::textColourId, textColour);
        oscButton->setColour (juce::ToggleButton::tickColourId, textColour);
        oscButton->addListener (this);
        addAndMakeVisible (oscButton.get());
        addLabel (oscLabel, "osc status", juce::Justification::centredLeft);
        oscLabel->setColour (juce::Label::textColourId, dimText);
        oscLabel->setMinimumHorizontalScale (0.5f);
    }

    qrView = std::make_unique<QrCodeView>();
    qrView->setName ("QR code");
    addAndMakeVisible (qrView.get());

    for (int i = 0; i < maxDeviceRows; ++i)
    {
        auto* label = deviceLabels.add (new juce::Label ("device " + juce::String (i + 1)));
        label->setColour (juce::Label::textColourId, textColour);
        label->setMinimumHorizontalScale (0.5f);
        addChildComponent (label);

        for (auto* buttons : { &disconnectButtons, &forgetButtons })
        {
            auto* button = buttons->add (new juce::TextButton (buttons == &disconnectButtons ? "Disconnect" : "Forget"));
            button->addListener (this);
            addChildComponent (button);
        }
    }

    // Serving starts with the first look at this view, and pairing by QR code
    // is open only while it shows.
    if (! server.isRunning())
        if (const auto started = server.start (RemoteServer::defaultPort); started.failed())
            error = started.getErrorMessage();

    server.setPairingOpen (server.isRunning());
    server.onDevicesChanged = [this]
    { showDevices(); };

    setSize (320, 480);
    refresh();
    showOsc();
}

RemoteOverlayComponent::~RemoteOverlayComponent()
{
    stopTimer();
    server.onDevicesChanged = nullptr;
    server.setPairingOpen (false);
}

juce::TextButton& RemoteOverlayComponent::addButton (std::unique_ptr<juce::TextButton>& slot, const juce::String& text)
{
    slot = std::make_unique<juce::TextButton> (text);
    slot->addListener (this);
    addAndMakeVisible (slot.get());
    return *slot;
}

juce::Label& RemoteOverlayComponent::addLabel (std::unique_ptr<juce::Label>& slot, const juce::String& name, juce::Justification justification)
{
    slot = std::make_unique<juce::Label> (name);
    slot->setJustificationType (justification);
    slot->setColour (juce::Label::textColourId, textColour);
    slot->setMinimumHorizontalScale (0.3f);
    slot->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (slot.get());
    return *slot;
}

//==============================================================================
void RemoteOverlayComponent::refresh()
{
    pairing = server.getPairing();
    showPairing();
    showDevices();
}

juce::String RemoteOverlayComponent::getShownAddress() const
{
    return juce::isPositiveAndBelow (addressIndex, pairing.addresses.size()) ? pairing.addresses[addressIndex] : juce::String();
}

juce::String RemoteOverlayComponent::getShownCode() const
{
    return server.isRunning() ? pairing.code : juce::String();
}

void RemoteOverlayComponent::showPairing()
{
    const auto count = pairing.addresses.size();
    addressIndex = count > 0 ? addressIndex % count : 0;
    const bool running = server.isRunning();
    const bool viewOnly = viewOnlyButton->getToggleState();

    const auto& qrAddresses = viewOnly ? pairing.viewOnlyAddresses : pairing.pairAddresses;
    qrText = running && juce::isPositiveAndBelow (addressIndex, qrAddresses.size()) ? qrAddresses[addressIndex] : juce::String();

    qrView->setCode (qrText.isNotEmpty() ? QrCode::encode (qrText) : QrCode());

    auto address = running ? getShownAddress() : juce::String();

    if (count > 1)
        address << "  (" << (addressIndex + 1) << " of " << count << ")";

    addressLabel->setText (running ? "Open " + address : juce::String(), juce::dontSendNotification);
    nextAddressButton->setVisible (running && count > 1);

    if (! running)
        captionLabel->setText (error.isNotEmpty() ? "Not serving: " + error : juce::String ("Not serving"), juce::dontSendNotification);
    else
        captionLabel->setText (viewOnly ? "View only: " + qrText : juce::String ("Scan to pair, or open the address and enter the code"),
            juce::dontSendNotification);

    codeLabel->setText (running ? spacedCode (pairing.code) : juce::String(), juce::dontSendNotification);
    codeLabel->setTitle (running ? "Pairing code " + pairing.code : juce::String());
    viewOnlyButton->setEnabled (running);
    newCodeButton->setEnabled (running);
}

void RemoteOverlayComponent::showDevices()
{
    devices = server.getDevices();

    const auto shown = juce::jmin ((int) devices.size(), maxDeviceRows);
    auto header = devices.empty() ? juce::String ("No device paired yet") : "Paired devices: " + juce::String ((int) devices.size());

    if ((int) devices.size() > shown)
        header << " (" << shown << " shown)";

    devicesLabel->setText (header, juce::dontSendNotification);

    for (int i = 0; i < maxDeviceRows; ++i)
    {
        const bool used = i < shown;
        const auto text = used ? describe (devices[(size_t) i]) : juce::String();
        deviceLabels[i]->setText (text, juce::dontSendNotification);
        disconnectButtons[i]->setTitle ("Disconnect " + text);
        forgetButtons[i]->setTitle ("Forget " + text);
        disconnectButtons[i]->setEnabled (used && devices[(size_t) i].connections > 0);
    }

    resized();
}

//==============================================================================
RemoteOverlayComponent::Layout RemoteOverlayComponent::layoutFor (int width, int height, int deviceRows)
{
    Layout layout;
    const auto margin = juce::jmax (6, width / 40);
    auto area = juce::Rectangle<int> (width, height).reduced (margin);
    const auto row = [height] (float proportion)
    { return juce::jmax (16, juce::roundToInt ((float) height * proportion)); };

    layout.title = area.removeFromTop (row (0.055f));

    auto buttons = area.removeFromBottom (row (0.075f));
    area.removeFromBottom (margin / 2);
    layout.newCode = buttons.removeFromLeft (buttons.getWidth() / 2 - margin / 2);
    layout.done = buttons.removeFromRight (layout.newCode.getWidth());

    // Portrait: everything in one column under the code. Wider: the code on
    // the left, the rest beside it.
    auto side = area;

    if (width < height)
    {
        layout.address = side.removeFromTop (row (0.05f));
        const auto qrSide = juce::jmin (side.getWidth(), row (0.35f));
        layout.qrCode = side.removeFromTop (qrSide).withSizeKeepingCentre (qrSide, qrSide);
    }
    else
    {
        const auto qrSide = juce::jmin (area.getHeight(), area.getWidth() * 9 / 20);
        layout.qrCode = area.removeFromLeft (qrSide).withSizeKeepingCentre (qrSide, qrSide);
        area.removeFromLeft (margin);
        side = area;
        layout.address = side.removeFromTop (row (0.07f));
    }

    if (! layout.address.isEmpty())
        layout.nextAddress = layout.address.removeFromRight (layout.address.getWidth() / 3).reduced (0, 1);

    layout.caption = side.removeFromTop (row (0.04f));
    layout.code = side.removeFromTop (row (0.075f));
    // View only and the OSC switch on one row; what OSC does on a row of its
    // own under them where the device rows leave room, else beside them.
    auto switches = side.removeFromTop (row (0.05f));
    layout.viewOnly = switches.removeFromLeft (juce::jmax (90, side.getWidth() / 3));
    layout.oscSwitch = switches.removeFromLeft (juce::jmax (60, side.getWidth() / 5));

    const auto rowHeight = row (0.055f);
    const auto statusHeight = row (0.045f);

    if (side.getHeight() >= row (0.045f) + maxDeviceRows * rowHeight + statusHeight)
        layout.oscStatus = side.removeFromTop (statusHeight);
    else
        layout.oscStatus = switches;

    layout.devicesHeader = side.removeFromTop (row (0.045f));

    for (int i = 0; i < juce::jmin (deviceRows, maxDeviceRows) && side.getHeight() >= rowHeight; ++i)
    {
        auto r = side.removeFromTop (rowHeight).reduced (0, 1);
        const auto buttonWidth = juce::jmax (60, r.getWidth() / 5);
        layout.forgetButtons.push_back (r.removeFromRight (buttonWidth));
        r.removeFromRight (2);
        layout.disconnectButtons.push_back (r.removeFromRight (buttonWidth + buttonWidth / 4));
        layout.deviceNames.push_back (r);
    }

    return layout;
}

void RemoteOverlayComponent::resized()
{
    const auto shown = juce::jmin ((int) devices.size(), maxDeviceRows);
    const auto layout = layoutFor (getWidth(), getHeight(), shown);

    const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
        { titleLabel.get(), layout.title },
        { addressLabel.get(), layout.address },
        { nextAddressButton.get(), layout.nextAddress },
        { qrView.get(), layout.qrCode },
        { captionLabel.get(), layout.caption },
        { codeLabel.get(), layout.code },
        { viewOnlyButton.get(), layout.viewOnly },
        { devicesLabel.get(), layout.devicesHeader },
        { newCodeButton.get(), layout.newCode },
        { doneButton.get(), layout.done },
    };

    for (const auto& [component, bounds] : places)
        component->setBounds (bounds);

    if (osc != nullptr)
    {
        oscButton->setBounds (layout.oscSwitch);
        oscLabel->setBounds (layout.oscStatus);
        oscLabel->setFont (juce::Font ((float) layout.oscStatus.getHeight() * 0.55f));
    }

    for (auto* label : { titleLabel.get(), addressLabel.get(), captionLabel.get(), codeLabel.get(), devicesLabel.get() })
        label->setFont (juce::Font ((float) label->getHeight() * (label == codeLabel.get() ? 0.85f : 0.7f)));

    codeLabel->setFont (codeLabel->getFont().boldened());

    for (int i = 0; i < maxDeviceRows; ++i)
    {
        const bool placed = i < (int) layout.deviceNames.size();

        deviceLabels[i]->setVisible (placed);
        disconnectButtons[i]->setVisible (placed);
        forgetButtons[i]->setVisible (placed);

        if (placed)
        {
            deviceLabels[i]->setBounds (layout.deviceNames[(size_t) i]);
            deviceLabels[i]->setFont (juce::Font ((float) layout.deviceNames[(size_t) i].getHeight() * 0.55f));
            disconnectButtons[i]->setBounds (layout.disconnectButtons[(size_t) i]);
            forgetButtons[i]->setBounds (layout.forgetButtons[(size_t) i]);
        }
    }
}

void RemoteOverlayComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void RemoteOverlayComponent::buttonClicked (juce::Button* button)
{
    if (button == doneButton.get())
    {
        juce::MessageManager::callAsync ([view = juce::Component::SafePointer<RemoteOverlayComponent> (this)]
            {
                if (view != nullptr && view->onDone)
                    view->onDone(); });
        return;
    }

    if (button == nextAddressButton.get())
    {
        ++addressIndex;
        showPairing();
        return;
    }

    if (button == viewOnlyButton.get())
    {
        showPairing();
        return;
    }

    if (osc != nullptr && button == oscButton.get())
    {
        oscError.clear();

        if (! oscButton->getToggleState())
            osc->stop();
        else if (const auto started = osc->startConfigured(); started.failed())
            oscError = started.getErrorMessage();

        showOsc();
        return;
    }

    if (button == newCodeButton.get())
    {
        server.renewPairing();
        refresh();
        return;
    }

    for (int i = 0; i < juce::jmin ((int) devices.size(), maxDeviceRows); ++i)
    {
        const auto id = devices[(size_t) i].id;

        if (button == disconnectButtons[i])
            server.disconnectDevice (id);
        else if (button == forgetButtons[i])
            server.forgetDevice (id);
        else
            continue;

        showDevices();
        return;
    }
}

void RemoteOverlayComponent::showOsc()
{
    if (osc == nullptr)
        return;

    oscButton->setToggleState (osc->isRunning(), juce::dontSendNotification);
    oscLabel->setText (getShownOscStatus(), juce::dontSendNotification);
    oscLabel->setTooltip (oscLabel->getText()); // whole, where a narrow view squeezes it

    // The dropped count moves only while OSC listens.
    if (osc->isRunning())
        startTimer (1000);
    else
        stopTimer();
}

void RemoteOverlayComponent::timerCallback()
{
    showOsc();
}

juce::String RemoteOverlayComponent::getShownOscStatus() const
{
    if (osc == nullptr)
        return {};

    if (oscError.isNotEmpty())
        return "OSC: " + oscError;

    juce::StringArray heard { "this computer" };

    for (const auto& network : osc->getAllowedNetworks())
        heard.add (network.toString());

    const auto port = osc->isRunning() ? osc->getPort() : osc->getConfiguredPort();
    auto text = juce::String (osc->isRunning() ? "On port " : "Off; port ") + juce::String (port) + " (UDP and TCP), hears " + heard.joinIntoString (", ");

    if (osc->isRunning())
        text << "; " << osc->getDroppedCount() << " dropped";

    return text;
}
