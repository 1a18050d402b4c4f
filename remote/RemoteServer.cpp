#include "RemoteServer.h"

#include "PairingSecrets.h"
#include "RemoteMessage.h"
#include "WebServer.h"

#include <juce_events/juce_events.h>

struct RemoteServer::Impl final : private ConsoleMirror::Listener,
                                  private juce::AsyncUpdater
{
    Impl (RemoteServer& o, ConsoleMirror& m, IoThread& i, Timing t)
        : owner (o), mirror (m), io (i), timing (t), access (std::make_shared<AccessControl>()), watch (m)
    {
        renewSecrets();
    }

    ~Impl() override
    {
        stop();
        masterReference.clear();
    }

    bool renewSecrets()
    {
        auto fresh = PairingSecrets::make();

        if (! fresh.has_value())
            return false;

        secrets = *fresh;
        io.post ([a = access, s = secrets]
            { a->setSecrets (s); });
        return true;
    }

    juce::Result start (int port, IpAddress address)
    {
        if (web != nullptr)
            return juce::Result::ok();

        if (secrets.token.isEmpty() && ! renewSecrets())
            return juce::Result::fail ("no secure random numbers to pair with");

        ++generation;
        juce::WeakReference<Impl> weak (this);
        const auto thisGeneration = generation;

        // From the I/O thread to the message thread, for as long as this
        // server and this start last.
        auto onMessageThread = [weak, thisGeneration] (std::function<void (Impl&)> work)
        {
            juce::MessageManager::callAsync ([weak, thisGeneration, work = std::move (work)]
                {
                    if (auto* self = weak.get(); self != nullptr && self->generation == thisGeneration)
                        work (*self); });
        };

        WebServer::Events events;
        events.command = [onMessageThread] (const juce::String&, const RemoteMessage::Command& command)
        { onMessageThread ([command] (Impl& self)
              { self.perform (command); }); };

        events.watchChanged = [onMessageThread] (std::bitset<ConsoleMirror::numRecalls> recalls)
        { onMessageThread ([recalls] (Impl& self)
              { self.watch.setRecalls (recalls); }); };

        events.devicesChanged = [onMessageThread] (std::vector<Device> list)
        { onMessageThread ([list = std::move (list)] (Impl& self)
              { self.setDevices (list); }); };

        auto server = std::make_unique<WebServer> (io, access, std::move (events), WebServer::Timing { timing.requestMs, timing.handshakeMs, timing.pingMs });
        const auto result = server->start (address, port);

        if (result.failed())
            return result;

        web = std::move (server);
        mirror.addListener (this);
        sendState();
        return result;
    }

    void stop()
    {
        if (web == nullptr)
            return;

        mirror.removeListener (this);
        cancelPendingUpdate();
        web->stop();
        web.reset();
        ++generation;
        watch.setRecalls ({});

        for (auto& device : devices)
            device.connections = 0;

        if (owner.onDevicesChanged != nullptr)
            owner.onDevicesChanged();
    }

    void setDevices (const std::vector<Device>& list)
    {
        devices = list;

        if (owner.onDevicesChanged != nullptr)
            owner.onDevicesChanged();
    }

    // A device's command, with the window's own checks (the mirror's).
    void perform (const RemoteMessage::Command& command)
    {
        using Kind = RemoteMessage::Kind;

        switch (command.kind)
        {
            case Kind::recall:
                mirror.fireRecall (command.number - 1);
                break;
            case Kind::stop:
                mirror.stop();
                break;
            case Kind::tap:
                mirror.tap();
                break;
            case Kind::step:
                mirror.step();
                break;
            case Kind::forward:
                mirror.forward();
                break;
            case Kind::reverse:
                mirror.reverse();
                break;
            case Kind::bounce:
                mirror.bounce();
                break;
            case Kind::gmFullOn:
                mirror.gmFullOn();
                break;
            case Kind::gmFadeOn:
                mirror.gmFadeOn();
                break;
            case Kind::gmFadeOff:
                mirror.gmFadeOff();
                break;
            case Kind::gmFullOff:
                mirror.gmFullOff();
                break;
            case Kind::page:
                mirror.setPage (command.number - 1);
                break;

            case Kind::pageStep:
            {
                // From a known page only, and never past the first or the last.
                const auto page = mirror.getSnapshot().page;

                if (page >= 0)
                    mirror.setPage (page + command.number);

                break;
            }

            case Kind::watch:
                break;
        }
    }

    void sendState()
    {
        if (web == nullptr)
            return;

        const auto& snapshot = mirror.getSnapshot();
        web->setState (RemoteMessage::writeState (snapshot, false), RemoteMessage::writeState (snapshot, true));
    }

    // Changes come in bursts (a round of replies): one state message for each burst.
    void mirrorChanged (const ConsoleMirror::Changes& changes) override
    {
        if (changes.any())
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { sendState(); }

    RemoteServer& owner;
    ConsoleMirror& mirror;
    IoThread& io;
    const Timing timing;
    std::shared_ptr<AccessControl> access; // used on the I/O thread alone
    ConsoleMirror::Watch watch;
    std::unique_ptr<WebServer> web;
    PairingSecrets secrets;
    bool pairingOpen = false;
    std::vector<Device> devices;
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Impl)
};

RemoteServer::RemoteServer (ConsoleMirror& mirror, IoThread& io)
    : RemoteServer (mirror, io, Timing {})
{
}

RemoteServer::RemoteServer (ConsoleMirror& mirror, IoThread& io, Timing timing)
    : impl (std::make_unique<Impl> (*this, mirror, io, timing))
{
}

RemoteServer::~RemoteServer()
{
    onDevicesChanged = nullptr;
    impl.reset();
}

juce::Result RemoteServer::start (int port) { return impl->start (port, IpAddress::any); }

juce::Result RemoteServer::start (int port, IpAddress address) { return impl->start (port, address); }

void RemoteServer::stop() { impl->stop(); }

bool RemoteServer::isRunning() const { return impl->web != nullptr; }

int RemoteServer::getPort() const { return impl->web != nullptr ? impl->web->getPort() : 0; }

RemoteServer::Pairing RemoteServer::getPairing() const
{
    Pairing pairing;
    pairing.code = impl->secrets.code;

    for (const auto& address : findServedAddresses())
    {
        const auto base = "http://" + address.toString() + ":" + juce::String (getPort()) + "/";
        pairing.addresses.add (base);
        pairing.pairAddresses.add (base + "pair/" + impl->secrets.token);
        pairing.viewOnlyAddresses.add (base + "pair/" + impl->secrets.viewOnlyToken);
    }

    return pairing;
}

void RemoteServer::setPairingOpen (bool open)
{
    impl->pairingOpen = open;
    impl->io.post ([a = impl->access, open]
        { a->setPairingOpen (open); });
}

bool RemoteServer::isPairingOpen() const { return impl->pairingOpen; }

void RemoteServer::renewPairing() { impl->renewSecrets(); }

std::vector<RemoteServer::Device> RemoteServer::getDevices() const { return impl->devices; }

void RemoteServer::disconnectDevice (const juce::String& id)
{
    if (impl->web != nullptr)
        impl->web->disconnectDevice (id);
}

void RemoteServer::forgetDevice (const juce::String& id)
{
    if (impl->web != nullptr)
    {
        impl->web->forgetDevice (id);
        return;
    }

    impl->io.post ([a = impl->access, id]
        { a->forget (id); });

    auto& devices = impl->devices;
    devices.erase (std::remove_if (devices.begin(), devices.end(), [&] (const Device& d)
                       { return d.id == id; }),
        devices.end());

    if (onDevicesChanged != nullptr)
        onDevicesChanged();
}

juce::Array<IpAddress> RemoteServer::findServedAddresses()
{
    juce::Array<IpAddress> all, served;
    IpAddress::findAllIpAddresses (all);

    for (const auto& address : all)
        if (! address.isLoopback() && ! address.isAny())
            served.add (address);

    if (served.isEmpty())
        served.add (IpAddress::localhost);

    return served;
}
