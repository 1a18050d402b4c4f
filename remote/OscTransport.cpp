#include "remote/OscTransport.h"

#include "remote/IoContext.h"
#include "remote/OscRateLimiter.h"
#include "remote/OscReader.h"
#include "remote/OscStreamFramer.h"
#include "remote/OscSubscribers.h"
#include "remote/OscWriter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <deque>
#include <optional>
#include <unordered_map>

namespace
{
namespace asio = boost::asio;
using udp = asio::ip::udp;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Kind = OscAddressSpace::Request::Kind;

constexpr size_t rateTableSize = 64;
constexpr size_t sessionReadSize = 4096;

// A TCP client that reads too slowly: what waits for it is thrown away past
// this, and it gets the full state again once it has caught up.
constexpr size_t maxQueuedBytes = 64 * 1024;

// A new TCP client gets the full state in its own framing once its first
// bytes show which; one that stays silent this long gets it in SLIP.
constexpr std::chrono::milliseconds silentClientWait { 500 };

std::uint64_t hostKey (IpAddress address) noexcept
{
    return address.toUint32();
}
} // namespace

//==============================================================================
struct OscTransport::Session final : std::enable_shared_from_this<Session>
{
    Session (std::shared_ptr<Core> c, tcp::socket s, IpAddress a, std::uint16_t p)
        : core (std::move (c)), socket (std::move (s)), greeting (socket.get_executor()), address (a), port (p)
    {
    }

    std::shared_ptr<Core> core;
    tcp::socket socket;
    asio::steady_timer greeting;
    IpAddress address;
    std::uint16_t port;
    OscStreamFramer framer;
    std::array<std::uint8_t, sessionReadSize> readBuffer;
    std::deque<Bytes> queue; // the front is being written
    size_t queuedBytes = 0;
    bool subscribed = true, greeted = false, behind = false, closed = false;
    int brokenPackets = 0;

    void begin();
    void greet();
    void read();
    void send (const std::vector<Bytes>& packets);
    void writeNext();
    void close();
};

//==============================================================================
struct OscTransport::Core final : std::enable_shared_from_this<Core>
{
    Core (asio::io_context& context, Callbacks c, OscAllowList allowed, std::shared_ptr<std::atomic<int>> droppedCount, std::chrono::milliseconds lifetime)
        : callbacks (std::move (c)),
          subscribers (lifetime),
          allowList (std::move (allowed)),
          dropped (std::move (droppedCount)),
          udpSocket (context),
          acceptor (context),
          expiryTimer (context)
    {
    }

    Callbacks callbacks;
    OscSubscribers subscribers;
    OscAllowList allowList;
    std::shared_ptr<std::atomic<int>> dropped;

    udp::socket udpSocket;
    tcp::acceptor acceptor;
    asio::steady_timer expiryTimer;
    std::optional<Clock::time_point> expiryArmedFor;

    std::array<std::uint8_t, OscReader::maxPacketSize + 1> datagram;
    udp::endpoint datagramSender;

    std::vector<std::shared_ptr<Session>> sessions;
    OscRateLimiter requestLimiter { requestsPerSecond, requestsPerSecond, rateTableSize };
    OscRateLimiter fullStateLimiter { 1.0, 1.0, rateTableSize }; // per destination
    OscRateLimiter hostFullStateLimiter { 4.0, 4.0, rateTableSize }; // per host, whatever the port

    std::vector<OscMessage> state; // in the order first published
    std::unordered_map<std::string, size_t> stateIndex;

    bool watched = false, closed = false;

    /** Where a packet came from: a datagram's sender, or a TCP session. */
    struct Origin final
    {
        IpAddress address;
        std::uint16_t port = 0;
        Session* session = nullptr;
    };

    //==========================================================================
    void begin()
    {
        receive();
        accept();
    }

    void close()
    {
        closed = true;
        boost::system::error_code ignored;
        udpSocket.close (ignored);
        acceptor.close (ignored);
        expiryTimer.cancel();

        for (auto& session : sessions)
            session->close();

        sessions.clear();
        setWatched (false);
    }

    //==========================================================================
    void receive()
    {
        udpSocket.async_receive_from (asio::buffer (datagram), datagramSender, [self = shared_from_this()] (const boost::system::error_code& error, size_t size)
            {
                if (self->closed || error == asio::error::operation_aborted)
                    return;

                // A refused earlier datagram (Windows reports it here) or one too long ends nothing.
                if (! error)
                    self->datagramArrived (size);

                self->receive(); });
    }

    void datagramArrived (size_t size)
    {
        const auto sender = datagramSender.address();

        if (! sender.is_v4())
            return;

        const Origin origin { IpAddress (sender.to_v4().to_uint()), datagramSender.port(), nullptr };

        if (! allowList.allows (origin.address))
        {
            ++*dropped;
            return;
        }

        if (size <= OscReader::maxPacketSize)
            packetArrived (datagram.data(), size, origin);
    }

    void accept()
    {
        acceptor.async_accept ([self = shared_from_this()] (const boost::system::error_code& error, tcp::socket socket)
            {
                if (self->closed || error == asio::error::operation_aborted)
                    return;

                if (! error)
                    self->connected (std::move (socket));

                self->accept(); });
    }

    void connected (tcp::socket socket)
    {
        boost::system::error_code error;
        const auto remote = socket.remote_endpoint (error);

        if (error || ! remote.address().is_v4())
            return;

        const IpAddress address (remote.address().to_v4().to_uint());

        if (! allowList.allows (address))
        {
            ++*dropped;
            return;
        }

        // Each connection counts as a subscriber, subscribed or not, so connections stay bounded too.
        if ((int) sessions.size() + subscribers.size() >= OscSubscribers::maxSubscribers)
            return;

        socket.set_option (tcp::no_delay (true), error);
        auto session = std::make_shared<Session> (shared_from_this(), std::move (socket), address, remote.port());
        sessions.push_back (session);
        session->begin();
        updateWatched();
    }

    void sessionEnded (Session* session)
    {
        sessions.erase (std::remove_if (sessions.begin(), sessions.end(), [session] (const auto& s)
                            { return s.get() == session; }),
            sessions.end());
        updateWatched();
    }

    //==========================================================================
    /** Reads one packet; false if it was malformed. */
    bool packetArrived (const std::uint8_t* data, size_t size, const Origin& origin)
    {
        OscReader::Packet packet;

        if (! OscReader::read (data, size, packet))
            return false;

        const auto now = Clock::now();
        Requests commands;

        for (const auto& message : packet.messages)
        {
            // The token is taken before the pattern is matched, so a flood costs little.
            if (! requestLimiter.take (hostKey (origin.address), now))
                break;

            auto requests = OscAddressSpace::resolve (message);

            for (size_t i = 0; i < requests.size(); ++i)
            {
                if (i > 0 && ! requestLimiter.take (hostKey (origin.address), now))
                    break;

                if (! handleHere (requests[i], origin, now))
                    commands.push_back (requests[i]);
            }
        }

        if (! commands.empty() && callbacks.requestsArrived)
            callbacks.requestsArrived (std::move (commands));

        return true;
    }

    /** Subscriptions and state are the transport's own; false for a command for the console. */
    bool handleHere (const OscAddressSpace::Request& request, const Origin& origin, Clock::time_point now)
    {
        if (request.kind != Kind::subscribe && request.kind != Kind::unsubscribe && request.kind != Kind::get)
            return false;

        // A TCP client asking for no other port means its own connection.
        if (origin.session != nullptr && request.number == 0)
        {
            if (request.kind == Kind::unsubscribe)
                origin.session->subscribed = false;
            else
            {
                if (request.kind == Kind::subscribe)
                    origin.session->subscribed = true;

                sendFullState (origin);
            }

            updateWatched();
            return true;
        }

        const Origin destination { origin.address, request.number != 0 ? (std::uint16_t) request.number : origin.port, nullptr };
        const OscSubscribers::Destination key { destination.address.toUint32(), destination.port };

        switch (request.kind)
        {
            case Kind::subscribe:
                if (subscribers.subscribe (key, now, (int) sessions.size()) != OscSubscribers::Outcome::full)
                    sendFullState (destination);
                break;

            case Kind::unsubscribe:
                subscribers.unsubscribe (key);
                break;

            default:
                sendFullState (destination);
                break;
        }

        armExpiry();
        updateWatched();
        return true;
    }

    //==========================================================================
    int countSessionSubscribers() const
    {
        int count = 0;

        for (const auto& session : sessions)
            count += session->subscribed ? 1 : 0;

        return count;
    }

    int countSubscribers() const { return subscribers.size() + countSessionSubscribers(); }

    void updateWatched() { setWatched (countSubscribers() > 0); }

    void setWatched (bool shouldBeWatched)
    {
        if (watched == shouldBeWatched)
            return;

        watched = shouldBeWatched;

        if (callbacks.watchedChanged)
            callbacks.watchedChanged (watched);
    }

    void armExpiry()
    {
        const auto next = subscribers.nextExpiry();

        if (! next || (expiryArmedFor && *expiryArmedFor <= *next))
            return;

        expiryArmedFor = next;
        expiryTimer.expires_at (*next);
        expiryTimer.async_wait ([self = shared_from_this()] (const boost::system::error_code& error)
            {
                if (self->closed || error == asio::error::operation_aborted)
                    return;

                self->expiryArmedFor.reset();
                self->subscribers.expire (Clock::now());
                self->armExpiry();
                self->updateWatched(); });
    }

    //==========================================================================
    void sendFullState (const Origin& destination)
    {
        const auto now = Clock::now();
        const auto destinationKey = ((std::uint64_t) destination.address.toUint32() << 16) | destination.port;

        if (! fullStateLimiter.take (destinationKey, now))
            return;

        if (destination.session == nullptr && ! hostFullStateLimiter.take (hostKey (destination.address), now))
            return;

        send (destination, OscWriter::pack (state, maxSentPacketSize));
    }

    void send (const Origin& destination, const std::vector<Bytes>& packets)
    {
        if (destination.session != nullptr)
        {
            destination.session->send (packets);
            return;
        }

        const udp::endpoint endpoint (asio::ip::address_v4 (destination.address.toUint32()), destination.port);

        for (const auto& packet : packets)
        {
            // Never waits: a datagram the system cannot take now is lost, as UDP allows.
            boost::system::error_code ignored;
            udpSocket.send_to (asio::buffer (packet), endpoint, 0, ignored);
        }
    }

    void publish (const std::vector<OscMessage>& messages)
    {
        std::vector<OscMessage> changed;

        for (const auto& message : messages)
        {
            const auto found = stateIndex.find (message.address);

            if (found == stateIndex.end())
            {
                stateIndex.emplace (message.address, state.size());
                state.push_back (message);
            }
            else if (state[found->second] != message)
            {
                state[found->second] = message;
            }
            else
            {
                continue;
            }

            changed.push_back (message);
        }

        if (changed.empty() || countSubscribers() == 0)
            return;

        const auto packets = OscWriter::pack (changed, maxSentPacketSize);

        for (const auto& destination : subscribers.getDestinations())
            send (Origin { IpAddress (destination.address), destination.port, nullptr }, packets);

        for (const auto& session : std::vector<std::shared_ptr<Session>> (sessions))
            if (session->subscribed && session->greeted)
                session->send (packets);
    }
};

//==============================================================================
void OscTransport::Session::begin()
{
    read();
    greeting.expires_after (silentClientWait);
    greeting.async_wait ([self = shared_from_this()] (const boost::system::error_code& error)
        {
            if (! error && ! self->closed)
                self->greet(); });
}

void OscTransport::Session::greet()
{
    if (greeted)
        return;

    greeted = true;
    greeting.cancel();
    core->sendFullState ({ address, port, this });
}

void OscTransport::Session::read()
{
    socket.async_read_some (asio::buffer (readBuffer), [self = shared_from_this()] (const boost::system::error_code& error, size_t size)
        {
            if (self->closed)
                return;

            if (error)
            {
                self->close();
                return;
            }

            const auto result = self->framer.feed (self->readBuffer.data(), size, [&self] (const std::uint8_t* data, size_t packetSize)
                {
                    if (! self->closed && ! self->core->packetArrived (data, packetSize, { self->address, self->port, self.get() }))
                        ++self->brokenPackets; });

            self->brokenPackets += result.brokenFrames;

            if (result.keepOpen && ! self->closed && self->framer.getFraming() != OscStreamFramer::Framing::unknown)
                self->greet();

            if (! result.keepOpen || self->brokenPackets > maxBrokenPackets)
                self->close();
            else if (! self->closed)
                self->read(); });
}

void OscTransport::Session::send (const std::vector<Bytes>& packets)
{
    if (closed)
        return;

    const bool idle = queue.empty();

    for (const auto& packet : packets)
    {
        if (queuedBytes > maxQueuedBytes)
        {
            // Everything not yet begun is stale; the full state follows once it drains.
            while (queue.size() > 1)
            {
                queuedBytes -= queue.back().size();
                queue.pop_back();
            }

            behind = true;
            break;
        }

        queue.push_back (framer.frame (packet));
        queuedBytes += queue.back().size();
    }

    if (idle && ! queue.empty())
        writeNext();
}

void OscTransport::Session::writeNext()
{
    asio::async_write (socket, asio::buffer (queue.front()), [self = shared_from_this()] (const boost::system::error_code& error, size_t)
        {
            if (self->closed)
                return;

            if (error)
            {
                self->close();
                return;
            }

            self->queuedBytes -= self->queue.front().size();
            self->queue.pop_front();

            if (self->queue.empty() && self->behind)
            {
                self->behind = false;
                self->core->sendFullState ({ self->address, self->port, self.get() });
            }

            if (! self->queue.empty())
                self->writeNext(); });
}

void OscTransport::Session::close()
{
    if (closed)
        return;

    closed = true;
    greeting.cancel();
    boost::system::error_code ignored;
    socket.shutdown (tcp::socket::shutdown_both, ignored);
    socket.close (ignored);
    queue.clear();
    queuedBytes = 0;

    if (! core->closed)
        core->sessionEnded (this);
}

//==============================================================================
OscTransport::OscTransport (IoThread& ioThread, Callbacks callbacksToUse, std::chrono::milliseconds lifetime)
    : io (ioThread),
      callbacks (std::move (callbacksToUse)),
      subscriptionLifetime (lifetime)
{
}

OscTransport::~OscTransport()
{
    stop();
}

juce::Result OscTransport::start (int portToOpen, const OscAllowList& allowed)
{
    stop();

    if (portToOpen < 0 || portToOpen > 65535)
        return juce::Result::fail ("port " + juce::String (portToOpen) + " is not a port number");

    auto& context = getIoContext (io);
    const auto listenAddress = allowed.isLoopbackOnly() ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();

    // With port 0 the system picks the UDP port; TCP may find it taken and try again.
    constexpr int attempts = 8;
    boost::system::error_code error;

    for (int attempt = 0; attempt < (portToOpen == 0 ? attempts : 1); ++attempt)
    {
        auto candidate = std::make_shared<Core> (context, callbacks, allowed, dropped, subscriptionLifetime);
        error = {};
        candidate->udpSocket.open (udp::v4(), error);

        if (! error)
            candidate->udpSocket.bind (udp::endpoint (listenAddress, (unsigned short) portToOpen), error);

        if (error)
            break;

        const auto udpPort = candidate->udpSocket.local_endpoint (error).port();

        if (! error)
            candidate->acceptor.open (tcp::v4(), error);

#if ! JUCE_WINDOWS
        // Lets a restart listen again while old connections linger in TIME_WAIT
        // (on Windows the same option would let another program share the port).
        if (! error)
            candidate->acceptor.set_option (tcp::acceptor::reuse_address (true), error);
#endif

        if (! error)
            candidate->acceptor.bind (tcp::endpoint (listenAddress, udpPort), error);

        if (! error)
            candidate->acceptor.listen (asio::socket_base::max_listen_connections, error);

        if (! error)
        {
            candidate->udpSocket.non_blocking (true, error);
            port = udpPort;
            core = candidate;
            break;
        }
    }

    if (core == nullptr)
    {
        const auto shown = juce::String (portToOpen == 0 ? juce::String ("any") : juce::String (portToOpen));

        if (error == asio::error::address_in_use)
            return juce::Result::fail ("port " + shown + " is in use");

        return juce::Result::fail ("port " + shown + " cannot be opened: " + juce::String (error.message()));
    }

    io.post ([c = core]
        { c->begin(); });
    return juce::Result::ok();
}

void OscTransport::stop()
{
    if (core == nullptr)
        return;

    io.post ([c = std::move (core)]
        { c->close(); });
    core = nullptr;
    port = 0;
}

void OscTransport::publish (std::vector<OscMessage> messages)
{
    if (core != nullptr)
        io.post ([c = core, m = std::move (messages)]
            {
                if (! c->closed)
                    c->publish (m); });
}
