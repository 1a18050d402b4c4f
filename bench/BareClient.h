#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/**
    The floor client: a plain blocking TCP socket with Nagle switched off, as
    lean as a client of the console can be. It writes a frame with one send
    and reads a reply of known size with as few reads as the data allows.
*/
class BareClient final
{
public:
    BareClient() = default;

    /** Closes the socket. */
    ~BareClient();

    bool connect (const std::string& address, int port);

    /** One send of the whole frame. */
    bool send (const unsigned char* bytes, size_t size);

    /** Reads exactly size bytes (blocking). */
    bool receive (size_t size);

    /** send() then receive(): one request-reply. */
    bool roundTrip (const unsigned char* frame, size_t frameSize, size_t replySize);

private:
    int handle = -1;
    unsigned char buffer[4096] = {}; // room for the replies of a whole wide round

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BareClient)
};
