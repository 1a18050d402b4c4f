#pragma once

#include "IpAddress.h"

#include <array>

/**
    The two datagrams of the console search: the 12-byte poll this side
    broadcasts, and the checks on a console's reply.

    Both are pure functions of their arguments, so they can be exercised with
    arbitrary bytes.
*/
struct DiscoveryReply final
{
    DiscoveryReply() = delete;

    static constexpr int pollSize = 12;

    /** A reply must carry at least the flags word at offsets 18 and 19. */
    static constexpr int minimumSize = 20;

    using Poll = std::array<unsigned char, pollSize>;

    /** "TEVROlp", a zero byte, opcode 0x40 0x00, 0x00, marker 0x01. */
    static Poll makePoll() noexcept;

    /**
        Checks one received datagram. True when it is a console reply to act
        on: the magic "TEVROlp" with its zero byte at offset 7, opcode bytes 0x41
        0x00, marker 0x01 at offset 11, the ignore flag (bit 0 of byte 18)
        clear, at least 20 bytes, and a usable console address and port (not
        0.0.0.0, 255.255.255.255 or multicast; port not 0). Only then are address
        (offsets 12-15) and port (16-17, both big-endian) written.

        Never reads beyond numBytes.
    */
    static bool parse (const void* data, int numBytes, IpAddress& address, int& port) noexcept;
};
