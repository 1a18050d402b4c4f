#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/**
    The UDP destinations that asked for the console's state: each stays for
    lifetime after its last subscribe, or until it unsubscribes, and no more
    than maxSubscribers are held at once.

    The clock is passed in. Pure: no I/O; one thread at a time.
*/
class OscSubscribers final
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int maxSubscribers = 32;
    static constexpr std::chrono::milliseconds defaultLifetime { 60 * 1000 };

    explicit OscSubscribers (std::chrono::milliseconds lifetime = defaultLifetime) : lifetime (lifetime) {}

    /** An IPv4 address (host order) and a port. */
    struct Destination final
    {
        std::uint32_t address = 0;
        std::uint16_t port = 0;

        std::uint64_t key() const noexcept { return ((std::uint64_t) address << 16) | port; }
        bool operator== (const Destination& other) const noexcept { return key() == other.key(); }
    };

    enum class Outcome
    {
        added,
        renewed,
        full
    };

    /** Adds destination, or renews it; full (nothing held) when it and others more would pass maxSubscribers. */
    Outcome subscribe (Destination destination, Clock::time_point now, int others = 0);

    /** Forgets destination; false if it was not held. */
    bool unsubscribe (Destination destination);

    /** Forgets every destination not renewed within lifetime; how many went. */
    int expire (Clock::time_point now);

    /** When the next destination runs out, if any is held. */
    std::optional<Clock::time_point> nextExpiry() const;

    const std::vector<Destination>& getDestinations() const noexcept { return destinations; }
    int size() const noexcept { return (int) destinations.size(); }

private:
    std::chrono::milliseconds lifetime;
    std::vector<Destination> destinations;
    std::vector<Clock::time_point> renewed; // beside destinations, same order
};
