#include "ReplyParser.h"

#include "RecallName.h"

size_t ReplyParser::feed (const unsigned char* data, size_t size) noexcept
{
    size_t used = 0;

    while (used < size && status == Status::needsMore)
        take (data[used++]);

    return used;
}

void ReplyParser::take (unsigned char byte) noexcept
{
    const int position = bytesTaken++;

    if (position == 0)
    {
        if (byte != (kind == Kind::page ? pageCode : recallCode))
            status = Status::broken;

        return;
    }

    if (kind == Kind::page)
    {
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

    if (byte == 0)
        status = Status::complete;
    else if (nameLength >= (size_t) maxNameLength)
        status = Status::broken; // too long to be a name: a broken reply, like a byte that never came
    else
        name[nameLength++] = byte;
}

juce::String ReplyParser::getName() const
{
    return RecallName::decode (name, nameLength);
}
