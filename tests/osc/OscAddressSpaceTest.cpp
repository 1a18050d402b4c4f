#include "remote/OscAddressSpace.h"
#include "mirror/ConsoleMirror.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Argument = OscMessage::Argument;
using Request = OscAddressSpace::Request;
using Kind = Request::Kind;
using Requests = std::vector<Request>;

std::string describe (const Requests& requests)
{
    std::string text;

    for (const auto& r : requests)
        text += "(" + std::to_string ((int) r.kind) + " " + std::to_string (r.number) + ")";

    return text;
}
} // namespace

TEST (OscAddressSpace, EachAddressAsksForItsCommand)
{
    struct Case
    {
        const char* address;
        Request request;
    };

    const Case cases[] = {
        { "/corvel/recall/1/fire", { Kind::fireRecall, 0 } },
        { "/corvel/recall/48/fire", { Kind::fireRecall, 47 } },
        { "/corvel/stop", { Kind::stop } },
        { "/corvel/tap", { Kind::tap } },
        { "/corvel/step", { Kind::step } },
        { "/corvel/forward", { Kind::forward } },
        { "/corvel/reverse", { Kind::reverse } },
        { "/corvel/bounce", { Kind::bounce } },
        { "/corvel/gm/fullon", { Kind::gmFullOn } },
        { "/corvel/gm/fadeon", { Kind::gmFadeOn } },
        { "/corvel/gm/fadeoff", { Kind::gmFadeOff } },
        { "/corvel/gm/fulloff", { Kind::gmFullOff } },
        { "/corvel/page/next", { Kind::nextPage } },
        { "/corvel/page/previous", { Kind::previousPage } },
        { "/corvel/subscribe", { Kind::subscribe, 0 } },
        { "/corvel/unsubscribe", { Kind::unsubscribe, 0 } },
        { "/corvel/get", { Kind::get, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OscAddressSpace::resolve ({ c.address, {} }), Requests { c.request }) << c.address;

    EXPECT_EQ (OscAddressSpace::addresses().size(), (size_t) ConsoleMirror::numRecalls + 16);
}

TEST (OscAddressSpace, PressActsAndReleaseDoesNot)
{
    struct Case
    {
        const char* what;
        std::vector<Argument> arguments;
        bool acts;
    };

    const Case cases[] = {
        { "no argument", {}, true },
        { "int 1", { Argument::int32 (1) }, true },
        { "int -1", { Argument::int32 (-1) }, true },
        { "int 0", { Argument::int32 (0) }, false },
        { "float 1", { Argument::float32 (1.0f) }, true },
        { "float 0.5", { Argument::float32 (0.5f) }, true },
        { "float 0", { Argument::float32 (0.0f) }, false },
        { "float -0", { Argument::float32 (-0.0f) }, false },
        { "float NaN", { Argument::float32 (std::nanf ("")) }, false },
        { "int64 0", { Argument::int64 (0) }, false },
        { "int64 past 32 bits", { Argument::int64 (1ll << 40) }, true },
        { "double 1", { Argument::float64 (1.0) }, true },
        { "double 0", { Argument::float64 (0.0) }, false },
        { "true", { Argument::of ('T') }, true },
        { "false", { Argument::of ('F') }, false },
        { "impulse", { Argument::of ('I') }, true },
        { "nil", { Argument::of ('N') }, true },
        { "a string", { Argument::string ("1") }, false },
        { "a blob", { Argument::blobOf ({ 1 }) }, false },
        { "only the first argument counts", { Argument::int32 (0), Argument::int32 (1) }, false },
    };

    for (const auto& c : cases)
    {
        const auto requests = OscAddressSpace::resolve ({ "/corvel/recall/5/fire", c.arguments });
        const auto expected = c.acts ? Requests { { Kind::fireRecall, 4 } } : Requests {};
        EXPECT_EQ (requests, expected) << c.what;
    }
}

TEST (OscAddressSpace, PagesPortsAndUnknownAddresses)
{
    struct Case
    {
        const char* what;
        OscMessage message;
        Requests requests;
    };

    const Case cases[] = {
        { "page as an int", { "/corvel/page", { Argument::int32 (3) } }, { { Kind::setPage, 2 } } },
        { "page as a float", { "/corvel/page", { Argument::float32 (24.0f) } }, { { Kind::setPage, 23 } } },
        { "page as a double", { "/corvel/page", { Argument::float64 (1.0) } }, { { Kind::setPage, 0 } } },
        { "page 0", { "/corvel/page", { Argument::int32 (0) } }, {} },
        { "page 25", { "/corvel/page", { Argument::int32 (25) } }, {} },
        { "page not whole", { "/corvel/page", { Argument::float32 (2.5f) } }, {} },
        { "page as text", { "/corvel/page", { Argument::string ("3") } }, {} },
        { "page without a number", { "/corvel/page", {} }, {} },
        { "page as true", { "/corvel/page", { Argument::of ('T') } }, {} },
        { "subscribe with a port", { "/corvel/subscribe", { Argument::int32 (9000) } }, { { Kind::subscribe, 9000 } } },
        { "subscribe with port 0", { "/corvel/subscribe", { Argument::int32 (0) } }, {} },
        { "subscribe with port 65536", { "/corvel/subscribe", { Argument::int32 (65536) } }, {} },
        { "get with a float port", { "/corvel/get", { Argument::float32 (9001.0f) } }, { { Kind::get, 9001 } } },
        { "unsubscribe with a port", { "/corvel/unsubscribe", { Argument::int32 (9000) } }, { { Kind::unsubscribe, 9000 } } },
        { "recall 0", { "/corvel/recall/0/fire", {} }, {} },
        { "recall 49", { "/corvel/recall/49/fire", {} }, {} },
        { "recall with a leading zero", { "/corvel/recall/05/fire", {} }, {} },
        { "an out address", { "/corvel/out/page", {} }, {} },
        { "unknown", { "/corvel/blackout", {} }, {} },
        { "page is not a press command", { "/corvel/page/next", { Argument::int32 (0) } }, {} },
    };

    for (const auto& c : cases)
    {
        const auto requests = OscAddressSpace::resolve (c.message);
        EXPECT_EQ (requests, c.requests) << c.what << ": " << describe (requests);
    }
}

TEST (OscAddressSpace, PatternsAskForEveryMatchInOrder)
{
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/recall/[1-3]/fire", {} }), (Requests { { Kind::fireRecall, 0 }, { Kind::fireRecall, 1 }, { Kind::fireRecall, 2 } }));
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/recall/4?/fire", { Argument::of ('T') } }).size(), 9u);
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/gm/full*", {} }), (Requests { { Kind::gmFullOn }, { Kind::gmFullOff } }));
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/{stop,tap}", {} }), (Requests { { Kind::stop }, { Kind::tap } }));
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/page/*", {} }), (Requests { { Kind::nextPage }, { Kind::previousPage } }));

    // A pattern that also meets /corvel/page hands that address the same arguments.
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/pag?", { Argument::int32 (2) } }), (Requests { { Kind::setPage, 1 } }));
    EXPECT_EQ (OscAddressSpace::resolve ({ "/corvel/*", { Argument::int32 (0) } }), (Requests {})) << "a release, page 0, port 0";
}
