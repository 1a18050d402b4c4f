#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The words the console and Corvel speak: the command codes and their
    frames, the two queries and what their replies carry, and the ports.

    Every byte value of the command channel is written here once; the link
    encodes and checks with these names, and the panel's state asks its
    queries in them.
*/
namespace ConsoleProtocol
{
/** UDP port the console listens on for polls. */
constexpr int discoveryPort = 6454;

/** The second byte of a frame; a query's reply starts with its own code again. */
enum Code : unsigned char
{
    gmLevel = 0x00,
    gmFade = 0x01,
    sequence = 0x03,
    tap = 0x0f,
    pageSet = 0x12,
    pageQuery = 0x13,
    recall = 0x14,
    recallQuery = 0x15
};

/** The second argument of Code::sequence. */
enum class Motion : unsigned short
{
    stop = 0,
    reverse = 1,
    bally = 2,
    forward = 3,
    step = 4
};

constexpr int frameSize = 6;
constexpr unsigned char frameStart = 0xff;

/** Appends one frame: its start, the code, then each argument's low 14 bits, high 7 first. */
inline void appendFrame (std::vector<unsigned char>& out, Code code, unsigned short first, unsigned short second)
{
    const unsigned char frame[frameSize] = { frameStart,
        code,
        (unsigned char) ((first >> 7) & 0x7f),
        (unsigned char) (first & 0x7f),
        (unsigned char) ((second >> 7) & 0x7f),
        (unsigned char) (second & 0x7f) };

    out.insert (out.end(), frame, frame + frameSize);
}

/** Longest recall name kept, in bytes; a longer one is read to its end and shown cut. */
constexpr int maxNameLength = 255;

/** One question for the console. */
struct Query
{
    enum class Kind
    {
        page,
        recall
    };

    Kind kind = Kind::page;
    int recall = 0; // for Kind::recall: zero-based

    static Query page() noexcept { return {}; }
    static Query recallNumber (int number) noexcept { return { Kind::recall, number }; }

    bool operator== (const Query& other) const noexcept { return kind == other.kind && recall == other.recall; }
    bool operator!= (const Query& other) const noexcept { return ! operator== (other); }

    /** The code that asks it, which its reply echoes. */
    Code code() const noexcept { return kind == Kind::page ? pageQuery : recallQuery; }

    /** Appends its frame. */
    void appendFrameTo (std::vector<unsigned char>& out) const
    {
        appendFrame (out, code(), kind == Kind::recall ? (unsigned short) recall : (unsigned short) 0, 0);
    }
};

/** The state and name of one recall, as a recall reply tells them. */
struct RecallInfo
{
    bool active = false;
    juce::String name;

    bool operator== (const RecallInfo& other) const noexcept { return active == other.active && name == other.name; }
    bool operator!= (const RecallInfo& other) const noexcept { return ! operator== (other); }
};
} // namespace ConsoleProtocol
