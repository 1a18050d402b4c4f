// libFuzzer harness: whatever a console sends back to the page and recall queries.
//
// One LpNet stays up for the whole run, connected to a fake console on
// loopback. Each input is a stream of reply bytes: its first byte picks the
// kind of each query in turn (bit i for query i, cycling: 0 page, 1 recall),
// the rest is fed to the link as the console's answer, followed by end of
// stream. Queries are made until one fails, and every result is checked
// against the reply format read by hand: the value parsed, the bytes taken,
// the targets left alone on failure, the frames sent, and the link closing
// its connection exactly when a query fails. The link then searches again and
// the next input gets a fresh connection.
//
// Runs only inside scripts/in-netns.sh: the link broadcasts its polls.

#include "FuzzConsole.h"
#include "Utf8Reference.h"
#include "link/LpNet.h"
#include "link/RecallName.h"
#include "support/TestNetwork.h"
#include "support/WireFrames.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int deadlineMs = 10000;
constexpr int stalePage = -12345;

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "link reply handling broken: %s\n", what);
        std::abort();
    }
}

struct Fixture
{
    FuzzConsole console;
    LpNet link;
};

std::atomic<Fixture*> fixture { nullptr };
} // namespace

//==============================================================================
// The search pauses 500 ms before every pass. Here each input ends with a
// dropped connection, so that pause would cap the run at two inputs a second:
// in this binary only, the pause of the link's own thread is cut to 1 ms
// (the link is linked with --wrap for juce::Thread::sleep).
extern "C" void __real__ZN4juce6Thread5sleepEi (int milliseconds);

extern "C" void __wrap__ZN4juce6Thread5sleepEi (int milliseconds)
{
    auto* f = fixture.load();
    const bool isSearch = f != nullptr && juce::Thread::getCurrentThread() == &f->link;
    __real__ZN4juce6Thread5sleepEi (isSearch && milliseconds > 1 ? 1 : milliseconds);
}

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

    for (size_t i = 0; i < bytes.size(); ++i)
        require (name[(int) i] == (juce::juce_wchar) bytes[i], "a name that is not UTF-8 is not shown byte for byte");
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

void connectFresh (Fixture& f)
{
    require (f.console.acceptConnection (deadlineMs), "the link did not connect again");

    // The link stores the socket just after the handshake; it is a matter of microseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);

    while (! f.link.isConnected())
    {
        require (std::chrono::steady_clock::now() < deadline, "the link does not report its connection");
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}

void cleanUp()
{
    // Before the statics die, so JUCE's leak detector sees nothing left over.
    delete fixture.exchange (nullptr);
}

// Made on the first input, not in LLVMFuzzerInitialize: with -merge=1 the outer
// process only starts inner ones, which need UDP 6454 for themselves.
Fixture& getFixture()
{
    if (auto* existing = fixture.load())
        return *existing;

    if (! TestNetwork::isPrivate())
    {
        std::fprintf (stderr, "run this fuzzer inside scripts/in-netns.sh: the link broadcasts discovery polls\n");
        std::exit (2);
    }

    auto* f = new Fixture();
    fixture = f;

    require (f->console.isOpen(), "the fake console cannot open its ports (UDP 6454 taken?)");
    connectFresh (*f);

    // Registered once every kind of object the fixture holds exists, so this
    // runs before JUCE's leak counters of those classes are destroyed.
    std::atexit (cleanUp);
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& f = getFixture();
    const std::uint8_t kinds = data[0];
    const std::uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    require (f.console.feedAndFinish (stream, streamSize), "could not feed the reply");

    size_t position = 0;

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

            require (f.link.getRecall (recall, info) == expected.succeeds, "recall query result");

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

            require (f.console.receive (6, deadlineMs) == WireFrames::make (WireFrames::recallQuery, recall), "recall query frame");
        }
        else
        {
            expected = expectPage (head, left);

            int page = stalePage;
            require (f.link.getPage (&page) == expected.succeeds, "page query result");
            require (page == expected.page, "page value, or a failed query changed the target");
            require (f.console.receive (6, deadlineMs) == WireFrames::make (WireFrames::pageQuery), "page query frame");
        }

        if (! expected.succeeds)
            break;

        require (f.link.isConnected(), "a successful query dropped the connection");

        position += expected.consumed;
    }

    // A failed query drops the connection; the link searches and connects again.
    require (f.console.waitForLinkToClose (deadlineMs), "a failed query left the connection open");
    connectFresh (f);
    return 0;
}
