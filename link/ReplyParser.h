#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Reads one reply to a page or recall query from bytes as they arrive,
    whole or in pieces, and checks it as it goes.

    A page reply is its echo (0x13) and the page, high byte first. A recall
    reply is its echo (0x15), a state byte (non-zero: active) and the name,
    ended by 0x00. A wrong echo breaks the reply, and so does a name longer
    than maxNameLength, which keeps its first maxNameLength bytes. Pure: no
    time, no I/O; the caller bounds how long a reply may take.
*/
class ReplyParser final
{
public:
    enum class Kind
    {
        page,
        recall
    };

    enum class Status
    {
        needsMore,
        complete,
        broken
    };

    static constexpr unsigned char pageCode = 0x13;
    static constexpr unsigned char recallCode = 0x15;

    /** Longest recall name accepted; a longer one is treated as a broken reply. */
    static constexpr int maxNameLength = 255;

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

    /** The name bytes that have arrived so far, decoded. */
    juce::String getName() const;

private:
    void take (unsigned char byte) noexcept;

    const Kind kind;
    Status status = Status::needsMore;
    int bytesTaken = 0;
    int page = 0;
    bool stateRead = false;
    bool active = false;
    unsigned char name[maxNameLength] = {};
    size_t nameLength = 0;
};
