#pragma once

#include "remote/OscMessage.h"

#include <string>
#include <vector>

/**
    Corvel's OSC addresses, and what a message sent to them asks for.

    Recalls and pages are counted from 1 in addresses and arguments, as the
    window shows them, and from 0 in the requests. A command acts on a message
    without arguments or whose first argument is true, an impulse, nil or a
    non-zero number (a button's press); false or zero (its release) asks for
    nothing, so a push button fires once. Arguments of the wrong type, a page
    outside 1 to 24 and a port outside 1 to 65535 ask for nothing either.

    An address pattern is matched against every address, so one message may
    ask for several things, in the order of addresses(). Pure: no state, no I/O.
*/
struct OscAddressSpace final
{
    /** One thing a message asks for. */
    struct Request final
    {
        enum class Kind
        {
            fireRecall, // number: the recall, 0 to 47
            stop,
            tap,
            step,
            forward,
            reverse,
            bounce,
            gmFullOn,
            gmFadeOn,
            gmFadeOff,
            gmFullOff,
            setPage, // number: the page, 0 to 23
            nextPage,
            previousPage,
            subscribe, // number: the port to send to, 0 for the sender's own
            unsubscribe, // number: as for subscribe
            get // number: as for subscribe
        };

        Kind kind;
        int number = 0;

        bool operator== (const Request& other) const noexcept { return kind == other.kind && number == other.number; }
    };

    /** What the message asks for, in order; empty for an unknown address or unusable arguments. */
    static std::vector<Request> resolve (const OscMessage& message);

    /** Every address that takes messages, in a fixed order. */
    static const std::vector<std::string>& addresses();

    OscAddressSpace() = delete;
};
