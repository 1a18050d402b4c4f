// libFuzzer harness: any bytes as an OSC packet, as a UDP datagram brings it,
// and as a TCP stream.
//
// A packet the reader accepts must come back the same when its messages are
// written again and read back, message by message; every message is matched
// against Corvel's addresses (patterns included), which must ask for nothing
// out of range. The same bytes as a stream must never yield a packet larger
// than the largest the reader takes.

#include "mirror/ConsoleMirror.h"
#include "remote/OscAddressSpace.h"
#include "remote/OscReader.h"
#include "remote/OscStreamFramer.h"
#include "remote/OscWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "OSC reading broken: %s\n", what);
        std::abort();
    }
}

void checkRequest (const OscAddressSpace::Request& request)
{
    using Kind = OscAddressSpace::Request::Kind;

    switch (request.kind)
    {
        case Kind::fireRecall:
            require (request.number >= 0 && request.number < ConsoleMirror::numRecalls, "recall out of range");
            break;
        case Kind::setPage:
            require (request.number >= 0 && request.number < ConsoleMirror::numPages, "page out of range");
            break;
        case Kind::subscribe:
        case Kind::unsubscribe:
        case Kind::get:
            require (request.number >= 0 && request.number <= 65535, "port out of range");
            break;
        default:
            require (request.number == 0, "a command with a number");
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    OscReader::Packet packet;

    if (OscReader::read (data, size, packet))
    {
        require (size % 4 == 0, "a packet of a size OSC does not allow was read");

        for (const auto& message : packet.messages)
        {
            const auto bytes = OscWriter::message (message);
            OscReader::Packet again;
            require (OscReader::read (bytes.data(), bytes.size(), again), "a message written again cannot be read");
            require (again.messages.size() == 1 && again.messages[0] == message, "a message written again reads differently");

            for (const auto& request : OscAddressSpace::resolve (message))
                checkRequest (request);
        }
    }
    else
    {
        require (packet.messages.empty() && packet.discarded == 0, "a rejected packet left messages behind");
    }

    OscStreamFramer framer;
    framer.feed (data, size, [] (const std::uint8_t*, size_t packetSize)
        { require (packetSize > 0 && packetSize <= OscReader::maxPacketSize, "a stream frame out of bounds"); });

    return 0;
}
