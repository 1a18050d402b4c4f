// libFuzzer harness: whatever a console sends back to the page and recall queries.
//
// One LpNet lives for the whole run, made over a standing connection: each
// input gets a fresh socketpair() whose other end plays the console, so no
// search, poll or TCP handshake runs between inputs. Each input is a stream
// of reply bytes: its first byte picks the kind of each query in turn (bit i
// for query i, cycling: 0 page, 1 recall), the rest is written to the link as
// the console's answer, followed by end of stream. Queries are made until one
// fails, and every result is checked against the reply format read by hand:
// the value parsed, the bytes taken, the targets left alone on failure, the
// frames sent, and the link closing its connection exactly when a query fails.
// Once every byte has been read, the link may see the end of the stream
// before the next query is made: then it is down already, and that query's
// frame is never written.

#include "Utf8Reference.h"
#include "link/LpNet.h"
#include "link/RecallName.h"
#include "wire/WireFrames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr int stalePage = -12345;

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "link reply handling broken: %s\n", what);
        std::abort();
    }
}

LpNet* sharedLink = nullptr;
} // namespace

namespace
{
// A name is shown as UTF-8 when its bytes are well-formed UTF-8, otherwise one character per byte.
void checkName (const juce::String& name, const std::vector<std::uint8_t>& bytes)
{
    if (Utf8Reference::isWellFormed (bytes.data(), bytes.size()))
    {
        const auto utf8 = name.toUTF8();
        require (utf8.sizeInBytes() - 1 == bytes.size() && std::equal (bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*> (utf8.getAddress())),
            "a UTF-8 name was not decoded as UTF-8");
        return;
    }

    require (name.length() == (int) bytes.size(), "a name that is not UTF-8 does not have one character per byte");

    // Walked once: indexing a String by character starts from its head every time.
    auto character = name.getCharPointer();

    for (const auto byte : bytes)
        require (character.getAndAdvance() == (juce::juce_wchar) byte, "a name that is not UTF-8 is not shown byte for byte");
}

//==============================================================================
// What one query must make of the bytes at the head of the stream.
struct Expected
{
    bool succeeds = false;
    size_t consumed = 0; // bytes of a successful reply
    int page = stalePage; // page query
    std::optional<bool> active; // recall query: set once the state byte came
    std::vector<std::uint8_t> nameBytes; // recall query: the name bytes taken
};

Expected expectPage (const std::uint8_t* data, size_t size)
{
    Expected e;

    if (size >= 3 && data[0] == WireFrames::pageQuery)
    {
        e.succeeds = true;
        e.consumed = 3;
        e.page = (data[1] << 8) | data[2];
    }

    return e;
}

Expected expectRecall (const std::uint8_t* data, size_t size)
{
    Expected e;

    if (size < 2 || data[0] != WireFrames::recallQuery)
        return e;

    e.active = data[1] != 0;

    for (size_t i = 2; i < size; ++i)
    {
        if (data[i] == 0)
        {
            e.succeeds = true;
            e.consumed = i + 1;
            return e;
        }

        // A name longer than the cap is a broken reply; what arrived up to the cap is kept.
        if (e.nameBytes.size() >= (size_t) LpNet::maxNameLength)
            return e;

        e.nameBytes.push_back (data[i]);
    }

    return e;
}

// The console's end of one input's connection: the whole stream is written up
// front (run-fuzzers.sh keeps inputs far smaller than the socket's buffer),
// then its write side is shut, so every query completes from the input or
// fails at once.
class ConsoleEnd final
{
public:
    ConsoleEnd (const std::uint8_t* data, size_t size)
    {
        int handles[2];
        require (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) == 0, "no socket pair");
        linkHandle = handles[0];
        handle = handles[1];

        while (size > 0)
        {
            const auto written = ::send (handle, data, size, MSG_NOSIGNAL);
            require (written > 0 || errno == EINTR, "could not feed the reply");

            if (written > 0)
            {
                data += written;
                size -= (size_t) written;
            }
        }

        ::shutdown (handle, SHUT_WR);
    }

    ~ConsoleEnd() { ::close (handle); }

    int takeLinkHandle() { return std::exchange (linkHandle, -1); }

    // What the link has sent so far, added to bytes without waiting. Read
    // after every query: each of the link's small writes takes far more of
    // the pair's buffer than its six bytes, so a few hundred frames left
    // unread would block the link's next write.
    void receiveAvailable (WireFrames::Bytes& bytes) { receive (bytes, MSG_DONTWAIT); }

    // The rest of what the link sent, once it has closed its end.
    void receiveRest (WireFrames::Bytes& bytes) { receive (bytes, 0); }

private:
    void receive (WireFrames::Bytes& bytes, int flags)
    {
        std::uint8_t chunk[4096];

        for (;;)
        {
            const auto got = ::recv (handle, chunk, sizeof (chunk), flags);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return;

            bytes.insert (bytes.end(), chunk, chunk + got);
        }
    }

    int handle = -1, linkHandle = -1;
};

void cleanUp()
{
    // Before the statics die, so JUCE's leak detector sees nothing left over.
    delete std::exchange (sharedLink, nullptr);
}

LpNet& getLink()
{
    if (sharedLink == nullptr)
    {
        sharedLink = new LpNet (std::unique_ptr<StreamingSocket> {});
        std::atexit (cleanUp);
    }

    return *sharedLink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& link = getLink();
    const std::uint8_t kinds = data[0];
    const std::uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    ConsoleEnd console (stream, streamSize);
    link.adoptConnection (StreamingSocket::adopt (console.takeLinkHandle()));

    size_t position = 0;
    // Kept from input to input, so their memory is reused.
    static WireFrames::Bytes expectedFrames, sentFrames;
    expectedFrames.clear();
    sentFrames.clear();

    bool lastFrameOptional = false;

    // Every success takes at least three bytes, so end of stream ends the loop.
    for (int query = 0;; ++query)
    {
        const bool isRecall = ((kinds >> (query % 8)) & 1) != 0;
        const int recall = (int) (position % 200);
        const auto* head = stream + position;
        const auto left = streamSize - position;

        Expected expected;

        if (isRecall)
        {
            expected = expectRecall (head, left);

            LpNet::RecallInfo info;
            info.active = ! expected.active.value_or (false);
            info.name = "stale";

            require (link.getRecall (recall, info) == expected.succeeds, "recall query result");

            if (expected.active.has_value())
            {
                require (info.active == *expected.active, "recall state");
                require (info.name == RecallName::decode (expected.nameBytes.data(), expected.nameBytes.size()), "recall name");
                checkName (info.name, expected.nameBytes);
            }
            else
            {
                require (info.active && info.name == "stale", "a reply without a state byte changed the record");
            }

            const auto frame = WireFrames::make (WireFrames::recallQuery, recall);
            expectedFrames.insert (expectedFrames.end(), frame.begin(), frame.end());
        }
        else
        {
            expected = expectPage (head, left);

            int page = stalePage;
            require (link.getPage (&page) == expected.succeeds, "page query result");
            require (page == expected.page, "page value, or a failed query changed the target");
            const auto frame = WireFrames::make (WireFrames::pageQuery);
            expectedFrames.insert (expectedFrames.end(), frame.begin(), frame.end());
        }

        console.receiveAvailable (sentFrames);

        if (! expected.succeeds)
        {
            lastFrameOptional = left == 0;
            break;
        }

        position += expected.consumed;
        require (link.isConnected() || position == streamSize, "a successful query dropped the connection");
    }

    // Once the link has closed its end: every frame of the run, in order, and nothing else.
    require (! link.isConnected(), "a failed query left the connection open");
    console.receiveRest (sentFrames);

    if (lastFrameOptional && sentFrames.size() + WireFrames::frameSize == expectedFrames.size())
        expectedFrames.resize (sentFrames.size());

    require (sentFrames == expectedFrames, "the query frames");
    return 0;
}
