#pragma once

#include "remote/OscMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/**
    Writes OSC 1.0 messages and bundles, every part padded to 4 bytes.

    A string is written up to its first zero byte, since OSC cannot carry one.
    Pure: no state, no I/O.
*/
struct OscWriter final
{
    using Bytes = std::vector<std::uint8_t>;

    /** The time tag that means "at once". */
    static constexpr std::uint64_t immediately = 1;

    /** One message as a packet of its own. */
    static Bytes message (const OscMessage& message);

    /** A bundle (time tag: at once) of the given messages, in order. */
    static Bytes bundle (const std::vector<OscMessage>& messages);

    /**
        The messages, in order, in as few bundles as hold them with no packet
        above maxPacketSize bytes. A message too large for a bundle of its own
        goes as a plain message, and one larger than maxPacketSize is left out.
    */
    static std::vector<Bytes> pack (const std::vector<OscMessage>& messages, size_t maxPacketSize);

    OscWriter() = delete;
};
