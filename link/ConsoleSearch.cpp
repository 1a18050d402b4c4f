#include "ConsoleSearch.h"

#include "ConnectionRace.h"
#include "ConsoleProtocol.h"
#include "DatagramSocket.h"
#include "DiscoveryReply.h"

#include <condition_variable>
#include <map>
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

// Replies read without waiting at one look, so a flood cannot stall the attempts.
constexpr int maxRepliesPerLook = 64;

// How often a pass looks at its stop request while it waits.
constexpr int stopLookMs = StreamingSocket::stopCheckIntervalMs;

juce::uint64 consoleKey (const IpAddress& address, int port)
{
    return ((juce::uint64) address.toUint32() << 16) | (juce::uint64) (port & 0xffff);
}

bool isBefore (juce::uint32 now, juce::uint32 end) noexcept
{
    return (int) (end - now) > 0;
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

    Socket::Handle getHandle() const noexcept { return socket.getHandle(); }

    // True once a datagram waits, after at most waitMs.
    bool waitForDatagram (int waitMs) const { return socket.waitUntilReady (true, juce::jmax (0, waitMs)) == 1; }

    // The datagram waiting, if it is a valid reply; call once readable.
    std::optional<ConsoleSearch::Answer> read()
    {
        ConsoleSearch::Answer answer;
        answer.localAddress = localAddress;
        const int received = socket.readFrom (buffer, receiveBufferSize, answer.sender);

        // A loopback address named in a reply from another network can only point
        // at this machine, not at the console that answered: passed over.
        if (received > 0 && DiscoveryReply::parse (buffer, received, answer.console, answer.port)
            && ! (answer.console.isLoopback() && ! localAddress.isLoopback()))
            return answer;

        return std::nullopt;
    }

    bool hasWaiting() const { return socket.waitUntilReady (true, 0) == 1; }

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
    const auto replyEnd = start + (juce::uint32) replyWindowMs;
    const auto budgetEnd = start + (juce::uint32) interfaceBudgetMs;
    auto silenceEnd = start + (juce::uint32) replyWaitMs;

    // An attempt may use what is left of the interface's budget, but always
    // gets the time a local console needs to answer.
    ConnectionRace race (consoleConnectTimeoutMs, budgetEnd, replyWaitMs);
    std::map<juce::uint32, int> namedBy; // consoles each sender has put in the race in this poll
    std::map<juce::uint64, IpAddress> senders; // who named each console in the race
    int entered = 0;

    const auto take = [&] (const Answer& answer)
    {
        const ConsoleRoster::Console console { answer.console, answer.port };
        auto& named = namedBy[answer.sender.toUint32()];

        // What a sender names beyond its share is not even listed.
        if (named >= consolesPerSenderPerPoll)
            return;

        if (roster != nullptr)
            roster->answered (console, answer.localAddress);

        if (entered >= consolesPerPoll || ! consolesTried.insert (consoleKey (answer.console, answer.port)).second)
            return;

        // Each sender's first console before anyone's second, and so on; a
        // sender whose consoles failed lately after every other sender, and
        // consoles that failed themselves after those. Either kind starts one
        // head start late even with nothing else waiting, as the reply of a
        // console that answers may be on its way.
        const bool failedBefore = unanswering.hasFailed (console);
        const bool suspect = failedBefore || unanswering.isSuspect (answer.sender, console);
        const auto rank = named++ + (suspect ? consolesPerPoll : 0) + (failedBefore ? consolesPerPoll : 0);
        race.add (console, rank, suspect ? ConnectionRace::headStartMs : 0);
        senders[consoleKey (answer.console, answer.port)] = answer.sender;
        ++entered;
    };

    for (;;)
    {
        if (shouldStop())
            return {};

        const auto now = juce::Time::getMillisecondCounter();
        const bool listening = isBefore (now, replyEnd) && isBefore (now, silenceEnd);

        if ((! listening && race.isIdle()) || ! isBefore (now, budgetEnd))
            break;

        const auto until = listening ? (isBefore (silenceEnd, replyEnd) ? silenceEnd : replyEnd) : budgetEnd;
        auto outcome = race.step (juce::jlimit (0, stopLookMs, (int) (until - now)), listening ? poll.getHandle() : Socket::invalidHandle);

        for (const auto& failed : outcome.failed)
            unanswering.failed (senders[consoleKey (failed.address, failed.port)], failed);

        if (outcome.socket != nullptr)
        {
            unanswering.answered (senders[consoleKey (outcome.console.address, outcome.console.port)], outcome.console);

            // Other consoles that answered this poll are seen before it closes,
            // as many as a busy network may have queued by now.
            for (int i = 0; i < maxRepliesPerLook && roster != nullptr && poll.hasWaiting(); ++i)
                if (const auto queued = poll.read())
                    roster->answered ({ queued->console, queued->port }, queued->localAddress);

            return { std::move (outcome.socket), outcome.console.address.toString(), outcome.console.port, outcome.console };
        }

        if (! outcome.readable)
            continue;

        for (int i = 0; i < maxRepliesPerLook && poll.hasWaiting(); ++i)
        {
            if (const auto answer = poll.read())
            {
                take (*answer);
                silenceEnd = juce::Time::getMillisecondCounter() + (juce::uint32) replyWaitMs;
            }
        }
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

        std::map<juce::uint32, int> namedBy; // consoles listed from each sender's replies

        // The whole window, however long the silence: a console may answer late.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) replyWindowMs;

        for (;;)
        {
            const auto waitLeft = (int) (end - juce::Time::getMillisecondCounter());

            if (waitLeft <= 0 || shouldStop())
                break;

            if (! poll.waitForDatagram (juce::jmin (waitLeft, stopLookMs)))
                continue;

            const auto answer = poll.read();

            if (! answer || namedBy[answer->sender.toUint32()] >= consolesPerSenderPerPoll)
                continue;

            ++namedBy[answer->sender.toUint32()];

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
        return { std::move (connection), text, choice.port, choice };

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
        {
            // The console as a list names it: by the IPv4 address the name led to.
            std::optional<ConsoleRoster::Console> console;

            if (const auto ipv4 = IpAddress (address); ! ipv4.isBroadcast() && ! address.containsChar (':'))
                console = ConsoleRoster::Console { ipv4, fixedPort };

            return { std::move (connection), fixedHost, fixedPort, console };
        }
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
