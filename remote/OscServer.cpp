#include "remote/OscServer.h"

#include "remote/OscState.h"
#include "remote/OscTransport.h"

OscServer::OscServer (ConsoleMirror& mirrorToUse, IoThread& io)
    : mirror (mirrorToUse)
{
    // The callbacks run on the I/O thread, and may outlive this object there:
    // they reach it only through the message thread and a weak reference.
    const juce::WeakReference<OscServer> self (this);
    const auto pending = queued;

    OscTransport::Callbacks callbacks;
    callbacks.requestsArrived = [self, pending] (OscTransport::Requests requests)
    {
        const auto count = (int) requests.size();

        if (pending->fetch_add (count) + count > maxQueuedRequests)
        {
            pending->fetch_sub (count);
            return;
        }

        juce::MessageManager::callAsync ([self, pending, count, r = std::move (requests)]
            {
                pending->fetch_sub (count);

                if (auto* server = self.get())
                    server->perform (r); });
    };

    callbacks.watchedChanged = [self] (bool watched)
    {
        juce::MessageManager::callAsync ([self, watched]
            {
                if (auto* server = self.get())
                    server->setWatched (watched); });
    };

    transport = std::make_unique<OscTransport> (io, std::move (callbacks));
}

OscServer::~OscServer()
{
    stop();
}

juce::Result OscServer::start (int port, std::vector<Network> allowed)
{
    stop();
    allowList = OscAllowList (std::move (allowed));
    const auto result = transport->start (port, allowList);

    if (result.wasOk())
    {
        mirror.addListener (this);
        transport->publish (OscState::full (mirror.getSnapshot()));
    }

    return result;
}

void OscServer::configure (int port, std::vector<Network> allowed)
{
    configuredPort = port;
    configuredNetworks = std::move (allowed);

    if (! isRunning())
        allowList = OscAllowList (configuredNetworks);
}

juce::Result OscServer::startConfigured()
{
    return start (configuredPort, configuredNetworks);
}

void OscServer::stop()
{
    if (! transport->isRunning())
        return;

    transport->stop();
    mirror.removeListener (this);
    watch = nullptr;
}

bool OscServer::isRunning() const
{
    return transport->isRunning();
}

int OscServer::getPort() const
{
    return transport->getPort();
}

int OscServer::getDroppedCount() const
{
    return transport->getDroppedCount();
}

void OscServer::mirrorChanged (const ConsoleMirror::Changes& changes)
{
    transport->publish (OscState::changed (mirror.getSnapshot(), changes));
}

void OscServer::setWatched (bool watched)
{
    if (! transport->isRunning())
        return;

    if (watched && watch == nullptr)
        watch = std::make_unique<ConsoleMirror::Watch> (mirror, std::bitset<ConsoleMirror::numRecalls>().set());
    else if (! watched)
        watch = nullptr;
}

void OscServer::perform (const std::vector<OscAddressSpace::Request>& requests)
{
    using Kind = OscAddressSpace::Request::Kind;

    if (! transport->isRunning())
        return;

    for (const auto& request : requests)
    {
        const auto page = mirror.getSnapshot().page;

        switch (request.kind)
        {
            case Kind::fireRecall:
                mirror.fireRecall (request.number);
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
            case Kind::setPage:
                mirror.setPage (request.number);
                break;

            // From the page the mirror knows; at either end, or while it is unknown, nothing.
            case Kind::nextPage:
                if (page >= 0 && page + 1 < ConsoleMirror::numPages)
                    mirror.setPage (page + 1);
                break;
            case Kind::previousPage:
                if (page > 0)
                    mirror.setPage (page - 1);
                break;

            case Kind::subscribe:
            case Kind::unsubscribe:
            case Kind::get:
                break;
        }
    }
}
