#pragma once

#include <cstdint>
#include <string>

/** An IPv4 address and port, both in host order, as printed in events. */
struct Endpoint final
{
    /** 0.0.0.0: every interface when binding, "unknown" elsewhere. */
    static constexpr uint32_t anyAddress = 0;

    /** 255.255.255.255 */
    static constexpr uint32_t broadcastAddress = 0xFFFFFFFF;

    uint32_t address = 0;
    uint16_t port = 0;

    /** "a.b.c.d" */
    static std::string addressToString (uint32_t hostOrderAddress);

    /** "a.b.c.d:port" */
    std::string toString() const;
};
