#pragma once

#include "mirror/ConsoleMirror.h"

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

/**
    The WebSocket messages between Corvel and a device's page, JSON text.

    From the page: one command, read strictly. Every field must be there
    with its type and in its range (recall 1 to 48, page 1 to 24, a page step
    of 1 or -1, at most 48 watched recalls), and nothing else: anything else
    reads as no command, and the server ends that connection. Numbers count
    from 1, as the page shows them.

    To the page: the whole state, on connect and after every change.
*/
class RemoteMessage final
{
public:
    RemoteMessage() = delete;

    /** The longest message a page may send, in bytes. */
    static constexpr size_t maxIncomingBytes = 1024;

    enum class Kind
    {
        recall,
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
        page, // go to page number
        pageStep, // number is +1 or -1
        watch // which recalls the page shows
    };

    struct Command
    {
        Kind kind = Kind::stop;
        int number = 0; // recall (1 to 48), page (1 to 24) or page step (+1, -1)
        std::bitset<ConsoleMirror::numRecalls> recalls; // watch: bit r for recall r + 1

        bool operator== (const Command& other) const noexcept { return kind == other.kind && number == other.number && recalls == other.recalls; }

        /** False only for watch, which tells Corvel what to read and drives nothing. */
        bool drivesConsole() const noexcept { return kind != Kind::watch; }
    };

    /** The command in text, or none when the text is not exactly one well-formed command. */
    static std::optional<Command> read (std::string_view text);

    /** The text of a command, as the page writes it (read() gives the command back). */
    static std::string write (const Command& command);

    /** The state message for a device's page. */
    static std::string writeState (const ConsoleMirror::Snapshot& snapshot, bool viewOnly);
};
