#pragma once

#include "ConsoleRoster.h"
#include "HostResolver.h"
#include "IpAddress.h"
#include "StreamingSocket.h"
#include "UnansweredConsoles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/**
    Finds a console and opens the TCP connection to it, one pass at a time,
    on the thread that calls search().

    Two strategies. By broadcast, a pass polls every local IPv4 address in
    turn from a socket bound to it (so the poll leaves through that
    interface) and takes replies in the order they arrive: the first console
    named by a reply that passes DiscoveryReply::parse() and accepts a
    connection wins. A console already tried in the pass is not tried again,
    and a reply on a non-loopback interface that names a loopback address is
    passed over. Each interface gets replies for up to replyWindowMs, until
    replyWaitMs pass without one, and at most interfaceBudgetMs in all.

    No host on the network can hold the search, whatever its replies name:
    - the attempts to the consoles named run side by side (ConnectionRace),
      each a short head start after the one before, so attempts to addresses
      that never answer do not use up the time of a console that does;
    - one sender's replies put at most consolesPerSenderPerPoll consoles in
      the race per poll (and all senders together consolesPerPoll), each
      sender's first before anyone's second, so a host naming a hundred
      consoles delays a console on another host by one head start;
    - every console named by a host whose consoles failed lately waits
      behind those of other hosts, and a console that failed itself behind
      those (UnansweredConsoles: bounded by host, never wiped, so neither
      fresh names nor a flood of failures lets a host back to the front).
    Refused attempts end at once and make way for the next at once, so a
    host's own working console is reached behind a dozen refusing ones in
    the same poll.
    With one console answering and nothing else, the attempt starts as its
    reply arrives, as it always did.

    Every console that answers, those that queued behind the one connected to
    included, is recorded in the roster.

    At a fixed address, nothing is ever polled: a pass looks the host up
    through the resolver (on a helper thread, so a stop ends the wait at once,
    and a lookup left running is taken up by the next pass rather than started
    again) and tries each address it gives, in its order, until one accepts.
*/
class ConsoleSearch final
{
public:
    /** Wait for replies on one interface before the search polls the next. */
    static constexpr int replyWaitMs = 250;

    /** All the waiting for replies one interface gets in a pass. */
    static constexpr int replyWindowMs = 1000;

    /** Longest wait for a console to accept the TCP connection. */
    static constexpr int consoleConnectTimeoutMs = 3000;

    /** All the time one interface gets in a pass: its waiting and one whole connection attempt. */
    static constexpr int interfaceBudgetMs = replyWindowMs + consoleConnectTimeoutMs;

    /** Consoles one sender's replies may put in the race, or in the roster, in one poll (the survey's too). */
    static constexpr int consolesPerSenderPerPoll = 16;

    /** Consoles all replies to one poll may put in the race. */
    static constexpr int consolesPerPoll = 64;

    /** Tells a pass to give up as soon as it can. */
    using ShouldStop = std::function<bool()>;

    /** A connection that stands, and what it was made to. */
    struct Found
    {
        std::unique_ptr<StreamingSocket> socket;
        juce::String host; // as shown: the address, or the fixed host's own text
        int port = 0;
        std::optional<ConsoleRoster::Console> console; // the IPv4 address and port connected to, when known
    };

    /** A console that answered a poll. */
    struct Answer
    {
        IpAddress console;
        int port = 0;
        IpAddress localAddress; // of the interface it answered on
        IpAddress sender; // the host the reply came from
    };

    /**
        Searches by broadcast, recording in roster (when given) every console
        that answers and every address polled; connects only to the roster's
        chosen console while there is one, without polling.
    */
    explicit ConsoleSearch (ConsoleRoster* roster = nullptr);

    /** Connects to host:port only, resolver looking host up; or, while the roster has one, to its chosen console. */
    ConsoleSearch (juce::String host, int port, std::shared_ptr<HostResolver> resolver, ConsoleRoster* roster = nullptr);

    ~ConsoleSearch();

    /** One pass; an empty Found when nothing accepted or shouldStop said so. */
    Found search (const ShouldStop& shouldStop);

    /**
        Polls every local IPv4 address once and keeps every console that
        answers, each once, in the order they answered; connects to none. Each
        interface is given the whole of replyWindowMs, so a console that
        answers late is seen too.
    */
    static std::vector<Answer> survey (const ShouldStop& shouldStop, ConsoleRoster* roster = nullptr);

    /** The connection a pass found has ended: getTarget() names no address any more. */
    void connectionEnded();

    /** Ends a pass's wait for a lookup at once; call after shouldStop turned true. */
    void interrupt();

    /**
        What a fixed-address search is trying to reach, from any thread: empty
        for a search by broadcast, else "HOST:PORT" (a numeric IPv6 host in
        brackets), followed by " (ADDRESS)" while one of the addresses HOST
        resolved to is being tried or stands connected, when that address is
        not HOST itself.
    */
    juce::String getTarget() const;

    /** "host:port", with brackets around a numeric IPv6 host. */
    static juce::String describe (const juce::String& host, int port);

private:
    struct HostLookup;

    Found searchByBroadcast (const ShouldStop& shouldStop);
    Found pollInterface (const IpAddress& localAddress, const ShouldStop& shouldStop, std::set<juce::uint64>& consolesTried);
    Found searchFixedAddress (const ShouldStop& shouldStop);
    Found connectToChoice (const ConsoleRoster::Console& choice, const ShouldStop& shouldStop);
    std::optional<std::vector<juce::String>> lookUpHost (const ShouldStop& shouldStop);
    void setAddressTried (const juce::String& address);

    ConsoleRoster* const roster;
    const bool fixedAddress;
    const juce::String fixedHost;
    const int fixedPort;
    const std::shared_ptr<HostResolver> resolver;

    // Shared with the helper thread that runs a lookup, which may outlive the search.
    const std::shared_ptr<HostLookup> lookup;

    // Consoles whose last connection attempt failed; only the searching thread uses it.
    UnansweredConsoles unanswering;

    mutable juce::CriticalSection targetLock;
    juce::String target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleSearch)
};
