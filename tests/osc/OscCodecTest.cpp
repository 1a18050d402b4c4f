#include "remote/OscReader.h"
#include "remote/OscWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Argument = OscMessage::Argument;

Bytes bytesOf (std::initializer_list<int> values)
{
    Bytes bytes;

    for (auto v : values)
        bytes.push_back ((std::uint8_t) v);

    return bytes;
}

Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

OscReader::Packet read (const Bytes& bytes, bool& ok)
{
    OscReader::Packet packet;
    ok = OscReader::read (bytes.data(), bytes.size(), packet);
    return packet;
}

Bytes bundleOf (const std::vector<Bytes>& elements)
{
    auto bytes = text (std::string ("#bundle\0", 8)) + bytesOf ({ 0, 0, 0, 0, 0, 0, 0, 1 });

    for (const auto& e : elements)
    {
        const auto size = (std::uint32_t) e.size();
        bytes = bytes + bytesOf ({ (int) (size >> 24), (int) (size >> 16) & 0xff, (int) (size >> 8) & 0xff, (int) size & 0xff }) + e;
    }

    return bytes;
}

const Bytes fireOne = text (std::string ("/corvel/recall/1/fire\0\0\0,\0\0\0", 28));
} // namespace

TEST (OscCodec, WritesTheBytesOscDefines)
{
    // The two messages of the OSC 1.0 document's own examples, byte for byte.
    const OscMessage frequency { "/oscillator/4/frequency", { Argument::float32 (440.0f) } };
    const auto expected = text (std::string ("/oscillator/4/frequency\0,f\0\0", 28)) + bytesOf ({ 0x43, 0xdc, 0x00, 0x00 });
    EXPECT_EQ (OscWriter::message (frequency), expected);

    const OscMessage foo { "/foo", { Argument::int32 (1000), Argument::int32 (-1), Argument::string ("hello"), Argument::float32 (1.234f), Argument::float32 (5.678f) } };
    const auto expectedFoo = text (std::string ("/foo\0\0\0\0,iisff\0\0", 16))
                             + bytesOf ({ 0x00, 0x00, 0x03, 0xe8, 0xff, 0xff, 0xff, 0xff })
                             + text (std::string ("hello\0\0\0", 8))
                             + bytesOf ({ 0x3f, 0x9d, 0xf3, 0xb6, 0x40, 0xb5, 0xb2, 0x2d });
    EXPECT_EQ (OscWriter::message (foo), expectedFoo);
}

TEST (OscCodec, EveryTypeComesBackAsWritten)
{
    const OscMessage message { "/all",
        { Argument::int32 (std::numeric_limits<std::int32_t>::min()),
            Argument::float32 (-0.5f),
            Argument::string (""),
            Argument::string ("abcd"),
            Argument::blobOf ({}),
            Argument::blobOf ({ 0xc0, 0xdb, 0x00, 0x01, 0x02 }),
            Argument::int64 (std::numeric_limits<std::int64_t>::min() + 7),
            Argument::float64 (std::nan ("")),
            Argument::timeTag (0x0123456789abcdefull),
            Argument::of ('T'),
            Argument::of ('F'),
            Argument::of ('N'),
            Argument::of ('I') } };

    const auto bytes = OscWriter::message (message);
    EXPECT_EQ (bytes.size() % 4, 0u);

    bool ok = false;
    const auto packet = read (bytes, ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (packet.messages.size(), 1u);
    EXPECT_EQ (packet.messages[0], message);
    EXPECT_EQ (packet.discarded, 0);
}

TEST (OscCodec, BundlesActInOrderAtAnyDepthUpToTheLimit)
{
    const OscMessage a { "/a", { Argument::int32 (1) } }, b { "/b", {} }, c { "/c", { Argument::string ("x") } };
    const auto nested = bundleOf ({ OscWriter::message (a), bundleOf ({ OscWriter::message (b), bundleOf ({}) }), OscWriter::message (c) });

    bool ok = false;
    const auto packet = read (nested, ok);
    ASSERT_TRUE (ok);
    EXPECT_EQ (packet.messages, (std::vector<OscMessage> { a, b, c }));

    auto deep = OscWriter::message (a);

    for (int depth = 0; depth < OscReader::maxBundleDepth; ++depth)
        deep = bundleOf ({ deep });

    read (deep, ok);
    EXPECT_TRUE (ok) << "as deep as allowed";
    read (bundleOf ({ deep }), ok);
    EXPECT_FALSE (ok) << "one deeper";
}

TEST (OscCodec, UnknownTypesDiscardOnlyTheirMessage)
{
    const auto unknown = text (std::string ("/x\0\0,iX\0", 8)) + bytesOf ({ 0, 0, 0, 1, 0, 0, 0, 2 });
    const auto array = text (std::string ("/x\0\0,[i]\0\0\0\0", 12)) + bytesOf ({ 0, 0, 0, 1 });

    for (const auto& odd : { unknown, array })
    {
        bool ok = false;
        const auto packet = read (bundleOf ({ fireOne, odd, fireOne }), ok);
        ASSERT_TRUE (ok);
        EXPECT_EQ (packet.messages.size(), 2u);
        EXPECT_EQ (packet.discarded, 1);
    }
}

TEST (OscCodec, OldSendersWithoutTypeTags)
{
    bool ok = false;
    const auto packet = read (text (std::string ("/corvel/stop\0\0\0\0", 16)), ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (packet.messages.size(), 1u);
    EXPECT_EQ (packet.messages[0].address, "/corvel/stop");
    EXPECT_TRUE (packet.messages[0].arguments.empty());
}

TEST (OscCodec, MalformedPacketsAreRejectedWhole)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };

    const auto withInt = text (std::string ("/x\0\0,i\0\0", 8));
    const Case cases[] = {
        { "empty", {} },
        { "size not a multiple of 4", fireOne + bytesOf ({ 0 }) },
        { "address not ended", text ("/abc") },
        { "address without a slash", text (std::string ("abc\0,\0\0\0", 8)) },
        { "address padding not zero", text (std::string ("/a\0x,\0\0\0", 8)) },
        { "type tags without a comma", text (std::string ("/x\0\0i\0\0\0", 8)) + bytesOf ({ 0, 0, 0, 1 }) },
        { "int cut short", withInt },
        { "bytes after the last argument", withInt + bytesOf ({ 0, 0, 0, 1, 0, 0, 0, 2 }) },
        { "string not ended", text (std::string ("/x\0\0,s\0\0abcd", 12)) },
        { "string padding not zero", text (std::string ("/x\0\0,s\0\0ab\0z", 12)) },
        { "blob longer than the packet", text (std::string ("/x\0\0,b\0\0", 8)) + bytesOf ({ 0, 0, 0, 9, 1, 2, 3, 4 }) },
        { "blob size negative", text (std::string ("/x\0\0,b\0\0", 8)) + bytesOf ({ 0xff, 0xff, 0xff, 0xfc, 1, 2, 3, 4 }) },
        { "blob padding not zero", text (std::string ("/x\0\0,b\0\0", 8)) + bytesOf ({ 0, 0, 0, 1, 7, 1, 0, 0 }) },
        { "double cut short", text (std::string ("/x\0\0,d\0\0", 8)) + bytesOf ({ 0, 0, 0, 1 }) },
        { "bundle without a time tag", text (std::string ("#bundle\0", 8)) },
        { "bundle element past the end", bundleOf ({ fireOne }) + bytesOf ({ 0, 0, 0, 64, 1, 2, 3, 4 }) },
        { "bundle element of size zero", bundleOf ({ Bytes {} }) },
        { "bundle element not aligned", bundleOf ({ fireOne + bytesOf ({ 0, 0 }) }) },
        { "bundle with one broken message", bundleOf ({ fireOne, withInt }) },
        { "neither message nor bundle", text (std::string ("#bundlx\0", 8)) + bytesOf ({ 0, 0, 0, 0, 0, 0, 0, 1 }) },
    };

    for (const auto& c : cases)
    {
        bool ok = true;
        const auto packet = read (c.bytes, ok);
        EXPECT_FALSE (ok) << c.what;
        EXPECT_TRUE (packet.messages.empty()) << c.what;
    }
}

TEST (OscCodec, PackKeepsOrderAndSize)
{
    std::vector<OscMessage> messages;

    for (int i = 0; i < 100; ++i)
        messages.push_back ({ "/corvel/out/recall/" + std::to_string (i) + "/name", { Argument::string (std::string ((size_t) i, 'n')) } });

    const OscMessage huge { "/huge", { Argument::string (std::string (2000, 'h')) } };
    messages.insert (messages.begin() + 50, huge);

    constexpr size_t limit = 1024;
    const auto packets = OscWriter::pack (messages, limit);

    std::vector<OscMessage> readBack;

    for (const auto& p : packets)
    {
        EXPECT_LE (p.size(), limit);
        OscReader::Packet packet;
        ASSERT_TRUE (OscReader::read (p.data(), p.size(), packet));
        readBack.insert (readBack.end(), packet.messages.begin(), packet.messages.end());
    }

    messages.erase (messages.begin() + 50);
    EXPECT_EQ (readBack, messages) << "all in order, the one too large left out";
    EXPECT_GT (packets.size(), 3u);
}
