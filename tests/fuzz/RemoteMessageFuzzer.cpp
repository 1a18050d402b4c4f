// libFuzzer harness: any bytes handed to the reader of what a device's page
// sends over its WebSocket.
//
// A command that reads must be within the ranges Corvel accepts, must read
// again the same from the text Corvel would write for it, and must have come
// from no more than the message limit. Anything else only has to be refused
// without a crash, a leak or undefined behaviour.

#include "remote/RemoteMessage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "message reading broken: %s\n", what);
        std::abort();
    }
}

bool inRange (const RemoteMessage::Command& command)
{
    using Kind = RemoteMessage::Kind;

    switch (command.kind)
    {
        case Kind::recall:
            return command.number >= 1 && command.number <= ConsoleMirror::numRecalls;
        case Kind::page:
            return command.number >= 1 && command.number <= ConsoleMirror::numPages;
        case Kind::pageStep:
            return command.number == 1 || command.number == -1;
        case Kind::watch:
            return command.number == 0;
        case Kind::stop:
        case Kind::tap:
        case Kind::step:
        case Kind::forward:
        case Kind::reverse:
        case Kind::bounce:
        case Kind::gmFullOn:
        case Kind::gmFadeOn:
        case Kind::gmFadeOff:
        case Kind::gmFullOff:
            return command.number == 0 && command.recalls.none();
    }

    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const auto command = RemoteMessage::read (text);

    if (! command.has_value())
        return 0;

    require (size <= RemoteMessage::maxIncomingBytes, "a message over the limit was read");
    require (inRange (*command), "a command out of range was read");

    const auto again = RemoteMessage::read (RemoteMessage::write (*command));
    require (again.has_value() && *again == *command, "a command did not read back from its own text");
    return 0;
}
