#pragma once

#include "remote/OscMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/**
    Reads OSC 1.0 packets: one message, or a bundle of elements that are
    messages or bundles again, to any depth up to maxBundleDepth.

    Everything is aligned to 4 bytes and checked: sizes, string padding (all
    zeros), blob lengths, bundle element sizes, and that nothing trails a
    message's last argument. A packet that breaks any of that is malformed and
    none of it may be used. A message whose type tags include one this reader
    does not know (arrays among them) is well framed but cannot be read, so it
    alone is discarded and counted, as OSC asks, and the bundle around it goes
    on. A message with no type tag string at all, as very old senders write,
    reads as a message without arguments.

    Time tags are read but not kept: the caller acts on a bundle's messages in
    order, at once. Pure: no state, no I/O.
*/
struct OscReader final
{
    static constexpr int maxBundleDepth = 8;

    /** The largest packet Corvel reads, over UDP or TCP; commands are a few dozen bytes. */
    static constexpr size_t maxPacketSize = 8192;

    /** What one packet held, in the order it held it. */
    struct Packet final
    {
        std::vector<OscMessage> messages;
        int discarded = 0; // well-framed messages with a type this reader does not know
    };

    /** Reads the size bytes at data into packet (cleared first); false if the packet is malformed. */
    static bool read (const std::uint8_t* data, size_t size, Packet& packet);

    OscReader() = delete;
};
