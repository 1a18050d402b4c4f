#pragma once

#include "ConsoleProtocol.h"

#include <cstddef>

/**
    Reads one reply to a page or recall query from bytes as they arrive,
    whole or in pieces, and checks it as it goes.

    A page reply is its echo and the page, high byte first. A recall reply is
    its echo, a state byte (non-zero: active) and the name, ended by 0x00. A
    wrong echo breaks the reply. A name longer than maxNameLength is read to
    its end and keeps its first bytes: getName() shows it cut. Pure: no time,
    no I/O; the caller bounds how long a reply may take, and so how long a
    name that never ends is read.
*/
class ReplyParser final
{
public:
    using Kind = ConsoleProtocol::Query::Kind;

    enum class Status
    {
        needsMore,
        complete,
        broken
    };

    static constexpr int maxNameLength = ConsoleProtocol::maxNameLength;

    explicit ReplyParser (Kind kind) noexcept : kind (kind) {}

    /** Takes bytes until the reply is complete or broken; returns how many it took. */
    size_t feed (const unsigned char* data, size_t size) noexcept;

    Status getStatus() const noexcept { return status; }
    Kind getKind() const noexcept { return kind; }

    /** The page (0 to 65535) of a complete page reply. */
    int getPage() const noexcept { return page; }

    /** True once a recall reply's state byte has arrived. */
    bool hasState() const noexcept { return stateRead; }
    bool isActive() const noexcept { return active; }

    /** True once the name has run past maxNameLength bytes. */
    bool isNameCut() const noexcept { return nameCut; }

    /** The name bytes kept so far, decoded; a cut name ends in an ellipsis. */
    juce::String getName() const;

private:
    void take (unsigned char byte) noexcept;

    const Kind kind;
    Status status = Status::needsMore;
    int bytesTaken = 0;
    int page = 0;
    bool stateRead = false;
    bool active = false;
    bool nameCut = false;
    unsigned char name[maxNameLength] = {};
    size_t nameLength = 0;
};
