// libFuzzer harness: whatever a console sends back to the page and recall queries.
//
// Drives the link's pump by hand, with no socket or thread between inputs.
// Each input is a stream of reply bytes: its first byte picks the kind of each
// query in turn (bit i for query i, cycling: 0 page, 1 recall) and how the
// stream is cut into reads; the rest is what the console sends. The pump is
// asked queryCount queries at once, as a round asks them, then fed the stream,
// and everything it makes of it is checked against the reply format read by
// hand: each whole reply's value, where the first fault lies and what kind it
// is, bytes beyond the last reply due, and what a reply that broke off kept.

#include "Utf8Reference.h"
#include "link/LinkPump.h"
#include "wire/WireFrames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int queryCount = 64;

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "link reply handling broken: %s\n", what);
        std::abort();
    }
}

juce::String latin1 (const std::uint8_t* bytes, size_t size)
{
    std::vector<juce::juce_wchar> characters (bytes, bytes + size);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String utf8 (const std::uint8_t* bytes, size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
}

// A name is shown as UTF-8 when its bytes are well-formed UTF-8, otherwise one character per byte.
juce::String expectedName (const std::vector<std::uint8_t>& bytes)
{
    return Utf8Reference::isWellFormed (bytes.data(), bytes.size()) ? utf8 (bytes.data(), bytes.size())
                                                                    : latin1 (bytes.data(), bytes.size());
}

// A cut name leaves out a last UTF-8 character that the cut split, when the rest is
// UTF-8; then comes the ellipsis.
juce::String expectedCutName (const std::vector<std::uint8_t>& bytes)
{
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const auto size = bytes.size();

    for (size_t tail = 1; tail <= 3 && tail <= size; ++tail)
    {
        const auto lead = bytes[size - tail];

        if ((lead & 0xc0) == 0x80)
            continue;

        const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3
                                             : lead >= 0xc0   ? 2
                                                              : 1;

        if (length > tail && Utf8Reference::isWellFormed (bytes.data(), size - tail))
            return utf8 (bytes.data(), size - tail) + ellipsis;

        break;
    }

    return expectedName (bytes) + ellipsis;
}

enum class Outcome
{
    whole,
    broken, // a wrong echo
    unfinished // the stream ended first
};

// What one reply must make of the bytes at the head of the stream.
struct Expected
{
    Outcome outcome = Outcome::unfinished;
    size_t consumed = 0;
    int page = -1;
    bool stateRead = false;
    bool active = false;
    std::vector<std::uint8_t> nameBytes; // those kept
    bool cut = false;
};

Expected expectPage (const std::uint8_t* data, size_t size)
{
    Expected e;

    if (size >= 1 && data[0] != WireFrames::pageQuery)
        e.outcome = Outcome::broken;
    else if (size >= 3)
    {
        e.outcome = Outcome::whole;
        e.consumed = 3;
        e.page = (data[1] << 8) | data[2];
    }

    return e;
}

Expected expectRecall (const std::uint8_t* data, size_t size)
{
    Expected e;

    if (size >= 1 && data[0] != WireFrames::recallQuery)
    {
        e.outcome = Outcome::broken;
        return e;
    }

    if (size < 2)
        return e;

    e.stateRead = true;
    e.active = data[1] != 0;

    for (size_t i = 2; i < size; ++i)
    {
        if (data[i] == 0)
        {
            e.outcome = Outcome::whole;
            e.consumed = i + 1;
            return e;
        }

        if (e.nameBytes.size() < (size_t) ConsoleProtocol::maxNameLength)
            e.nameBytes.push_back (data[i]);
        else
            e.cut = true;
    }

    return e;
}

juce::String shownName (const Expected& e)
{
    return e.cut ? expectedCutName (e.nameBytes) : expectedName (e.nameBytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const std::uint8_t kinds = data[0];
    const std::uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    std::vector<ConsoleProtocol::Query> queries;

    for (int i = 0; i < queryCount; ++i)
        queries.push_back (((kinds >> (i % 8)) & 1) != 0 ? ConsoleProtocol::Query::recallNumber (i) : ConsoleProtocol::Query::page());

    LinkPump pump;
    std::vector<unsigned char> frames;

    for (const auto& query : queries)
        query.appendFrameTo (frames);

    pump.send (frames, queries, 0);
    require (pump.getUnsentSize() == frames.size(), "the frames to write");
    pump.written (pump.getUnsentSize());

    // Reads of 1 to 16 bytes, then the rest; each a millisecond after the last.
    const size_t firstRead = 1 + (kinds & 0x0f);
    juce::uint32 now = 0;

    for (size_t at = 0; at < streamSize;)
    {
        const auto read = at == 0 ? juce::jmin (firstRead, streamSize) : juce::jmin ((size_t) 1 + (stream[at] & 0x3f), streamSize - at);
        now = juce::jmin (now + 1, (juce::uint32) 900); // every reply stays within its bounds
        pump.received (stream + at, read, now);
        at += read;
    }

    // The reference walk: replies in order until one breaks, the stream ends, or none is due.
    size_t position = 0, answered = 0;
    LinkPump::Failure failure = LinkPump::Failure::none;
    Expected last;

    for (const auto& query : queries)
    {
        const auto* head = stream + position;
        const auto left = streamSize - position;
        last = query.kind == ConsoleProtocol::Query::Kind::page ? expectPage (head, left) : expectRecall (head, left);

        if (last.outcome != Outcome::whole)
        {
            if (last.outcome == Outcome::broken)
                failure = LinkPump::Failure::wrongReply;

            break;
        }

        require (answered < pump.getAnswers().size(), "a whole reply was not answered");
        const auto& answer = pump.getAnswers()[answered];

        if (query.kind == ConsoleProtocol::Query::Kind::page)
        {
            require (answer.page == last.page, "page value");
        }
        else
        {
            require (answer.stateRead && answer.info.active == last.active, "recall state");
            require (answer.info.name == shownName (last), "recall name");
        }

        ++answered;
        position += last.consumed;
    }

    if (answered == queries.size() && position < streamSize)
        failure = LinkPump::Failure::unaskedBytes;

    require (pump.getAnswers().size() == answered, "the number of whole replies");
    require (pump.getFailure() == failure, "the fault, and its kind");
    require (pump.getRepliesDue() == queries.size() - answered, "the replies still due");

    if (failure == LinkPump::Failure::none && answered < queries.size())
    {
        const auto partial = pump.getBrokenOffAnswer();
        require (partial.stateRead == last.stateRead, "a reply broken off after its state byte");

        if (last.stateRead)
            require (partial.info.active == last.active && partial.info.name == shownName (last), "what a broken-off reply kept");

        require (pump.getMsUntilDeadline (now) > 0, "a reply is due with time left");
        pump.checkTime (now + LinkPump::wholeReplyTimeoutMs);
        require (pump.getFailure() != LinkPump::Failure::none, "a reply that never ends is given up");
    }

    return 0;
}
