/*
 * Runs a reply through a byte-by-byte state machine that survives between calls, so a reply may be
 * split anywhere. Feeding stops at the byte that completes or breaks it, leaving later bytes to
 * the caller.
 */
#include "ReplyParser.h"

#include "RecallName.h"

#include <algorithm>

size_t ReplyParser::feed (const unsigned char* data, size_t size) noexcept
{
    size_t used = 0;

    // The bulk of a long name goes past in one search for its end.
    while (used < size && status == Status::needsMore)
    {
        if (nameCut)
        {
            // Only the terminator matters now; it still goes through take(), which completes the
            // reply.
            const auto* end = std::find (data + used, data + size, (unsigned char) 0);
            used = (size_t) (end - data);

            if (used == size)
                break;
        }

        take (data[used++]);
    }

    return used;
}

void ReplyParser::take (unsigned char byte) noexcept
{
    // The count stops at 3, so a name of any length cannot overflow it.
    const int position = bytesTaken < 3 ? bytesTaken++ : bytesTaken;

    if (position == 0)
    {
        if (byte != ConsoleProtocol::Query { kind }.code())
            status = Status::broken;

        return;
    }

    if (kind == Kind::page)
    {
        // Bytes 0x01 then 0x2c give 256 + 44 = 300.
        page = (page << 8) | byte;

        if (position == 2)
            status = Status::complete;

        return;
    }

    if (position == 1)
    {
        stateRead = true;
        active = byte != 0;
        return;
    }

    // A zero straight after the state byte gives an empty name.
    if (byte == 0)
        status = Status::complete;
    else if (nameLength < (size_t) maxNameLength)
        name[nameLength++] = byte;
    else
        nameCut = true;
}

juce::String ReplyParser::getName() const
{
    if (! nameCut)
        return RecallName::decode (name, nameLength);

    return RecallName::decodeCut (name, nameLength) + juce::String::charToString ((juce::juce_wchar) 0x2026);
}
