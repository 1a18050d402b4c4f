#pragma once

#include <juce_core/juce_core.h>

/**
    corvel --list-consoles: one search of the local network, printed.

    Each console that answers a poll gets one line on standard output, its
    address and port and the local address it answered on, for example
    "192.0.2.7:6455 answered on 192.0.2.20". With none, one line on standard
    error names the addresses polled and the way to a console on another
    subnet. Needs no display.
*/
struct ConsoleListing final
{
    ConsoleListing() = delete;

    /** Searches and prints; returns the exit status, 0 when a console answered, else 1. */
    static int run();
};
