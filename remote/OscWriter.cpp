#include "remote/OscWriter.h"

#include <cstring>

namespace
{
using Bytes = OscWriter::Bytes;

constexpr char bundleTag[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', '\0' };
constexpr size_t bundleHeaderSize = sizeof (bundleTag) + 8;
constexpr size_t elementSizeField = 4;

void pad (Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back (0);
}

void putUint32 (Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back ((std::uint8_t) (value >> shift));
}

void putUint64 (Bytes& bytes, std::uint64_t value)
{
    putUint32 (bytes, (std::uint32_t) (value >> 32));
    putUint32 (bytes, (std::uint32_t) value);
}

void putString (Bytes& bytes, const std::string& text)
{
    const auto length = std::strlen (text.c_str());
    bytes.insert (bytes.end(), text.begin(), text.begin() + (std::ptrdiff_t) length);
    bytes.push_back (0);
    pad (bytes);
}

void putArgument (Bytes& bytes, const OscMessage::Argument& argument)
{
    switch (argument.type)
    {
        case 'i':
        case 'c':
        case 'r':
        case 'm':
            putUint32 (bytes, (std::uint32_t) argument.integer);
            break;

        case 'f':
        {
            const auto value = (float) argument.real;
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            putUint32 (bytes, bits);
            break;
        }

        case 'h':
        case 't':
            putUint64 (bytes, (std::uint64_t) argument.integer);
            break;

        case 'd':
        {
            std::uint64_t bits;
            std::memcpy (&bits, &argument.real, sizeof (bits));
            putUint64 (bytes, bits);
            break;
        }

        case 's':
        case 'S':
            putString (bytes, argument.text);
            break;

        case 'b':
            putUint32 (bytes, (std::uint32_t) argument.blob.size());
            bytes.insert (bytes.end(), argument.blob.begin(), argument.blob.end());
            pad (bytes);
            break;

        default: // T F N I carry no data
            break;
    }
}

void putBundleHeader (Bytes& bytes)
{
    bytes.insert (bytes.end(), bundleTag, bundleTag + sizeof (bundleTag));
    putUint64 (bytes, OscWriter::immediately);
}

void putElement (Bytes& bundle, const Bytes& element)
{
    putUint32 (bundle, (std::uint32_t) element.size());
    bundle.insert (bundle.end(), element.begin(), element.end());
}
} // namespace

Bytes OscWriter::message (const OscMessage& message)
{
    Bytes bytes;
    putString (bytes, message.address);

    std::string types (1, ',');

    for (const auto& argument : message.arguments)
        types += argument.type;

    putString (bytes, types);

    for (const auto& argument : message.arguments)
        putArgument (bytes, argument);

    return bytes;
}

Bytes OscWriter::bundle (const std::vector<OscMessage>& messages)
{
    Bytes bytes;
    putBundleHeader (bytes);

    for (const auto& m : messages)
        putElement (bytes, message (m));

    return bytes;
}

std::vector<Bytes> OscWriter::pack (const std::vector<OscMessage>& messages, size_t maxPacketSize)
{
    std::vector<Bytes> packets;
    Bytes current;

    const auto flush = [&]
    {
        if (! current.empty())
            packets.push_back (std::move (current));

        current.clear();
    };

    for (const auto& m : messages)
    {
        const auto element = message (m);

        if (bundleHeaderSize + elementSizeField + element.size() > maxPacketSize)
        {
            flush();

            if (element.size() <= maxPacketSize)
                packets.push_back (element);

            continue;
        }

        if (! current.empty() && current.size() + elementSizeField + element.size() > maxPacketSize)
            flush();

        if (current.empty())
            putBundleHeader (current);

        putElement (current, element);
    }

    flush();
    return packets;
}
