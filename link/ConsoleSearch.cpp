#include "ConsoleSearch.h"

#include "ConsoleProtocol.h"
#include "DatagramSocket.h"
#include "DiscoveryReply.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// The fixed host's lookup, run by a helper thread. Shared with that thread, so
// the search can stop, or be deleted, while a name service keeps it waiting.
// Standard types only: a helper still blocked when the process ends must not
// count as a leak.
struct ConsoleSearch::HostLookup
{
    std::mutex lock;
    std::condition_variable changed; // an answer came, or the search was told to stop
    bool running = false;
    std::optional<std::vector<juce::String>> answer;
};

namespace
{
constexpr int receiveBufferSize = 1024;

// Consoles that did not take a connection, remembered at most this many at a time.
constexpr size_t maxUnansweringKept = 64;

// Replies read without waiting once a console is connected.
constexpr int maxQueuedRepliesRead = 64;

juce::uint64 consoleKey (const IpAddress& address, int port)
{
    return ((juce::uint64) address.toUint32() << 16) | (juce::uint64) (port & 0xffff);
}

// One interface's poll, and the valid replies to it.
class InterfacePoll final
{
public:
    // Bound to the interface's own address, the limited broadcast leaves through
    // that interface (Linux picks the device owning the source address).
    explicit InterfacePoll (const IpAddress& local)
        : localAddress (local),
          socket (Socket::anyPort, true, true, local)
    {
    }

    bool send()
    {
        if (! socket.connect (IpAddress::broadcast, ConsoleProtocol::discoveryPort, ConsoleSearch::consoleConnectTimeoutMs))
            return false;

        const auto poll = DiscoveryReply::makePoll();
        return socket.write (poll.data(), (int) poll.size()) > 0;
    }

    // The next console a valid reply names, waiting at most waitMs in all (0:
    // only what has arrived) and replyWaitMs for each datagram; nothing once
    // replies stop, time is up or shouldStop says so. A sender that keeps
    // invalid datagrams coming cannot hold it; callers bound valid ones.
    std::optional<ConsoleSearch::Answer> next (int waitMs, const ConsoleSearch::ShouldStop& shouldStop)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);

        for (;;)
        {
            const auto left = (int) (end - juce::Time::getMillisecondCounter());

            if (left < 0 || socket.waitUntilReady (true, juce::jmin (ConsoleSearch::replyWaitMs, left)) != 1)
                return std::nullopt;

            const int received = socket.read (buffer, receiveBufferSize, false);
            ConsoleSearch::Answer answer;
            answer.localAddress = localAddress;

            // A loopback address named in a reply from another network can only point
            // at this machine, not at the console that answered: passed over.
            if (received > 0 && DiscoveryReply::parse (buffer, received, answer.console, answer.port)
                && ! (answer.console.isLoopback() && ! localAddress.isLoopback()))
                return answer;

            if (shouldStop())
                return std::nullopt;
        }
    }

private:
    const IpAddress localAddress;
    DatagramSocket socket;
    unsigned char buffer[receiveBufferSize];
};

std::unique_ptr<StreamingSocket> connectTo (const juce::String& address, int port, int timeoutMs, const ConsoleSearch::ShouldStop& shouldStop)
{
    auto socket = std::make_unique<StreamingSocket>();

    if (! socket->connectToAddress (address, port, timeoutMs, shouldStop))
        return nullptr;

    return socket;
}
} // namespace

ConsoleSearch::ConsoleSearch (ConsoleRoster* consoleRoster)
    : roster (consoleRoster),
      fixedAddress (false),
      fixedPort (0),
      lookup (std::make_shared<HostLookup>())
{
}

ConsoleSearch::ConsoleSearch (juce::String host, int port, std::shared_ptr<HostResolver> hostResolver, ConsoleRoster* consoleRoster)
    : roster (consoleRoster),
      fixedAddress (true),
      fixedHost (std::move (host)),
      fixedPort (port),
      resolver (hostResolver != nullptr ? std::move (hostResolver) : std::make_shared<HostResolver>()),
      lookup (std::make_shared<HostLookup>())
{
    setAddressTried ({});
}

ConsoleSearch::~ConsoleSearch() = default;

ConsoleSearch::Found ConsoleSearch::search (const ShouldStop& shouldStop)
{
    return fixedAddress ? searchFixedAddress (shouldStop) : searchByBroadcast (shouldStop);
}

void ConsoleSearch::connectionEnded()
{
    if (fixedAddress)
        setAddressTried ({});
}

void ConsoleSearch::interrupt()
{
    // Taken and let go first, so a pass about to wait for a lookup cannot miss the stop.
    {
        const std::lock_guard<std::mutex> sl (lookup->lock);
    }

    lookup->changed.notify_all();
}

juce::String ConsoleSearch::getTarget() const
{
    const juce::ScopedLock sl (targetLock);
    return target;
}

juce::String ConsoleSearch::describe (const juce::String& host, int port)
{
    // A numeric IPv6 address takes brackets, so the port stays readable.
    return (host.containsChar (':') ? "[" + host + "]" : host) + ":" + juce::String (port);
}

//==============================================================================
ConsoleSearch::Found ConsoleSearch::searchByBroadcast (const ShouldStop& shouldStop)
{
    if (roster != nullptr)
        if (const auto choice = roster->getChoice())
            return connectToChoice (*choice, shouldStop);

    juce::Array<IpAddress> addresses;
    IpAddress::findAllIpAddresses (addresses);

    if (roster != nullptr)
        roster->polled (addresses);
    std::set<juce::uint64> consolesTried;

    for (const auto& address : addresses)
    {
        if (shouldStop())
            break;

        auto found = pollInterface (address, shouldStop, consolesTried);

        if (found.socket != nullptr)
            return found;
    }

    return {};
}

ConsoleSearch::Found ConsoleSearch::pollInterface (const IpAddress& localAddress, const ShouldStop& shouldStop, std::set<juce::uint64>& consolesTried)
{
    InterfacePoll poll (localAddress);

    if (! poll.send())
        return {};

    const auto start = juce::Time::getMillisecondCounter();
    auto waitEnd = start + (juce::uint32) replyWindowMs;
    const auto budgetEnd = start + (juce::uint32) interfaceBudgetMs;
    std::vector<std::pair<IpAddress, int>> deferred;

    // An attempt may use what is left of the interface's budget, but always
    // gets the time a local console needs to answer.
    const auto attempt = [&] (const IpAddress& address, int port) -> Found
    {
        const auto key = consoleKey (address, port);
        const auto budgetLeft = (int) (budgetEnd - juce::Time::getMillisecondCounter());
        const auto text = address.toString();

        if (auto connection = connectTo (text, port, juce::jlimit (replyWaitMs, consoleConnectTimeoutMs, budgetLeft), shouldStop))
        {
            unanswering.erase (key);

            // Other consoles that answered this poll are seen before it closes,
            // as many as a busy network may have queued by now.
            for (int i = 0; i < maxQueuedRepliesRead && roster != nullptr; ++i)
            {
                const auto queued = poll.next (0, shouldStop);

                if (! queued)
                    break;

                roster->answered ({ queued->console, queued->port }, queued->localAddress);
            }

            return { std::move (connection), text, port };
        }

        if (unanswering.size() >= maxUnansweringKept)
            unanswering.clear();

        unanswering.insert (key);
        return {};
    };

    while (! shouldStop())
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto waitLeft = juce::jmin ((int) (waitEnd - now), (int) (budgetEnd - now));

        if (waitLeft <= 0)
            break;

        const auto answer = poll.next (waitLeft, shouldStop);

        if (! answer)
            break;

        if (roster != nullptr)
            roster->answered ({ answer->console, answer->port }, answer->localAddress);

        if (consolesTried.insert (consoleKey (answer->console, answer->port)).second)
        {
            // Consoles that did not answer last time wait until the others
            // have had their turn, so they cannot use up the budget first.
            if (unanswering.count (consoleKey (answer->console, answer->port)) != 0)
            {
                deferred.emplace_back (answer->console, answer->port);
                continue;
            }

            const auto attemptStart = juce::Time::getMillisecondCounter();

            if (auto found = attempt (answer->console, answer->port); found.socket != nullptr)
                return found;

            // Replies that queued behind the attempt are still read.
            waitEnd += juce::Time::getMillisecondCounter() - attemptStart;
        }
    }

    if (shouldStop())
        return {};

    for (const auto& [address, port] : deferred)
    {
        if (shouldStop() || (int) (budgetEnd - juce::Time::getMillisecondCounter()) <= 0)
            break;

        if (auto found = attempt (address, port); found.socket != nullptr)
            return found;
    }

    return {};
}

std::vector<ConsoleSearch::Answer> ConsoleSearch::survey (const ShouldStop& shouldStop, ConsoleRoster* roster)
{
    juce::Array<IpAddress> addresses;
    IpAddress::findAllIpAddresses (addresses);

    if (roster != nullptr)
        roster->polled (addresses);

    std::vector<Answer> answers;
    std::set<juce::uint64> seen;

    for (const auto& address : addresses)
    {
        if (shouldStop())
            break;

        InterfacePoll poll (address);

        if (! poll.send())
            continue;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) replyWindowMs;

        for (;;)
        {
            const auto waitLeft = (int) (end - juce::Time::getMillisecondCounter());
            const auto answer = waitLeft > 0 ? poll.next (waitLeft, shouldStop) : std::nullopt;

            if (! answer)
                break;

            if (roster != nullptr)
                roster->answered ({ answer->console, answer->port }, answer->localAddress);

            if (seen.insert (consoleKey (answer->console, answer->port)).second)
                answers.push_back (*answer);
        }
    }

    return answers;
}

ConsoleSearch::Found ConsoleSearch::connectToChoice (const ConsoleRoster::Console& choice, const ShouldStop& shouldStop)
{
    const auto text = choice.address.toString();

    if (auto connection = connectTo (text, choice.port, consoleConnectTimeoutMs, shouldStop))
        return { std::move (connection), text, choice.port };

    return {};
}

//==============================================================================
ConsoleSearch::Found ConsoleSearch::searchFixedAddress (const ShouldStop& shouldStop)
{
    if (roster != nullptr)
        if (const auto choice = roster->getChoice())
            return connectToChoice (*choice, shouldStop);

    setAddressTried ({});
    const auto addresses = lookUpHost (shouldStop);

    if (! addresses)
        return {};

    // A name with an IPv6 address first (localhost) still reaches a console that listens on IPv4.
    for (const auto& address : *addresses)
    {
        if (shouldStop())
            break;

        setAddressTried (address);

        if (auto connection = connectTo (address, fixedPort, consoleConnectTimeoutMs, shouldStop))
            return { std::move (connection), fixedHost, fixedPort };
    }

    setAddressTried ({});
    return {};
}

// The addresses, empty when the lookup failed; nothing when a stop came first.
std::optional<std::vector<juce::String>> ConsoleSearch::lookUpHost (const ShouldStop& shouldStop)
{
    std::unique_lock<std::mutex> sl (lookup->lock);

    // A lookup left running by a stop is waited for, and its answer taken, by
    // the next pass rather than started again: a name service that never
    // answers costs one thread per search at most.
    if (! lookup->running && ! lookup->answer)
    {
        try
        {
            std::thread ([shared = lookup, resolve = resolver, host = fixedHost]
                {
                    auto addresses = resolve->resolve (host);

                    const std::lock_guard<std::mutex> answerLock (shared->lock);
                    shared->answer = std::move (addresses);
                    shared->running = false;
                    shared->changed.notify_all(); })
                .detach();
        }
        catch (const std::system_error&)
        {
            return std::vector<juce::String>(); // no thread for it: this pass fails, the next tries again
        }

        lookup->running = true;
    }

    lookup->changed.wait (sl, [this, &shouldStop]
        { return lookup->answer.has_value() || shouldStop(); });

    if (! lookup->answer)
        return std::nullopt;

    auto addresses = std::move (*lookup->answer);
    lookup->answer.reset();
    return addresses;
}

void ConsoleSearch::setAddressTried (const juce::String& address)
{
    auto text = describe (fixedHost, fixedPort);

    if (address.isNotEmpty() && address != fixedHost)
        text << " (" << address << ")";

    const juce::ScopedLock sl (targetLock);
    target = text;
}
