#include "remote/OscReader.h"

#include <cstring>

namespace
{
constexpr char bundleTag[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', '\0' };
constexpr size_t bundleHeaderSize = sizeof (bundleTag) + 8; // the tag and a time tag

/** A bounded view of the bytes left, read from the front. */
struct Cursor final
{
    const std::uint8_t* data;
    size_t size;

    bool empty() const noexcept { return size == 0; }

    bool skip (size_t count) noexcept
    {
        if (count > size)
            return false;

        data += count;
        size -= count;
        return true;
    }

    bool readUint32 (std::uint32_t& value) noexcept
    {
        if (size < 4)
            return false;

        value = ((std::uint32_t) data[0] << 24) | ((std::uint32_t) data[1] << 16) | ((std::uint32_t) data[2] << 8) | (std::uint32_t) data[3];
        return skip (4);
    }

    bool readUint64 (std::uint64_t& value) noexcept
    {
        std::uint32_t high = 0, low = 0;

        if (! (readUint32 (high) && readUint32 (low)))
            return false;

        value = ((std::uint64_t) high << 32) | low;
        return true;
    }

    /** A string ended by a zero byte and padded with zeros to a multiple of 4. */
    bool readString (std::string& text) noexcept
    {
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (data, 0, size));

        if (end == nullptr)
            return false;

        const auto length = (size_t) (end - data);
        const auto padded = (length + 4) & ~(size_t) 3;

        if (padded > size)
            return false;

        for (auto i = length; i < padded; ++i)
            if (data[i] != 0)
                return false;

        text.assign (reinterpret_cast<const char*> (data), length);
        return skip (padded);
    }

    /** A blob: its size, its bytes and zeros up to a multiple of 4. */
    bool readBlob (std::vector<std::uint8_t>& blob) noexcept
    {
        std::uint32_t length = 0;

        if (! readUint32 (length) || length > size)
            return false;

        const auto padded = ((size_t) length + 3) & ~(size_t) 3;

        if (padded > size)
            return false;

        for (auto i = (size_t) length; i < padded; ++i)
            if (data[i] != 0)
                return false;

        blob.assign (data, data + length);
        return skip (padded);
    }
};

float floatFromBits (std::uint32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

double doubleFromBits (std::uint64_t bits) noexcept
{
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

enum class Outcome
{
    read,
    unknownType,
    malformed
};

Outcome readArgument (char type, Cursor& cursor, OscMessage::Argument& argument)
{
    argument.type = type;
    std::uint32_t word = 0;
    std::uint64_t wide = 0;

    switch (type)
    {
        case 'i':
            if (! cursor.readUint32 (word))
                return Outcome::malformed;
            argument.integer = (std::int32_t) word;
            return Outcome::read;

        case 'c':
        case 'r':
        case 'm':
            if (! cursor.readUint32 (word))
                return Outcome::malformed;
            argument.integer = word;
            return Outcome::read;

        case 'f':
            if (! cursor.readUint32 (word))
                return Outcome::malformed;
            argument.real = floatFromBits (word);
            return Outcome::read;

        case 'h':
        case 't':
            if (! cursor.readUint64 (wide))
                return Outcome::malformed;
            argument.integer = (std::int64_t) wide;
            return Outcome::read;

        case 'd':
            if (! cursor.readUint64 (wide))
                return Outcome::malformed;
            argument.real = doubleFromBits (wide);
            return Outcome::read;

        case 's':
        case 'S':
            return cursor.readString (argument.text) ? Outcome::read : Outcome::malformed;

        case 'b':
            return cursor.readBlob (argument.blob) ? Outcome::read : Outcome::malformed;

        case 'T':
        case 'F':
        case 'N':
        case 'I':
            return Outcome::read;

        default:
            return Outcome::unknownType;
    }
}

Outcome readMessage (Cursor cursor, OscMessage& message)
{
    if (! cursor.readString (message.address) || message.address.empty() || message.address[0] != '/')
        return Outcome::malformed;

    if (cursor.empty())
        return Outcome::read;

    std::string types;

    if (! cursor.readString (types) || types.empty() || types[0] != ',')
        return Outcome::malformed;

    message.arguments.reserve (types.size() - 1);

    for (size_t i = 1; i < types.size(); ++i)
    {
        OscMessage::Argument argument;
        const auto outcome = readArgument (types[i], cursor, argument);

        if (outcome != Outcome::read)
            return outcome;

        message.arguments.push_back (std::move (argument));
    }

    return cursor.empty() ? Outcome::read : Outcome::malformed;
}

bool readElement (Cursor cursor, int depth, OscReader::Packet& packet)
{
    if (cursor.size == 0 || cursor.size % 4 != 0)
        return false;

    if (cursor.size >= sizeof (bundleTag) && std::memcmp (cursor.data, bundleTag, sizeof (bundleTag)) == 0)
    {
        if (depth >= OscReader::maxBundleDepth || ! cursor.skip (bundleHeaderSize))
            return false;

        while (! cursor.empty())
        {
            std::uint32_t elementSize = 0;

            if (! cursor.readUint32 (elementSize) || elementSize > cursor.size)
                return false;

            if (! readElement ({ cursor.data, elementSize }, depth + 1, packet))
                return false;

            cursor.skip (elementSize);
        }

        return true;
    }

    OscMessage message;

    switch (readMessage (cursor, message))
    {
        case Outcome::read:
            packet.messages.push_back (std::move (message));
            return true;

        case Outcome::unknownType:
            ++packet.discarded;
            return true;

        case Outcome::malformed:
            break;
    }

    return false;
}
} // namespace

bool OscReader::read (const std::uint8_t* data, size_t size, Packet& packet)
{
    packet = {};

    if (data == nullptr || ! readElement ({ data, size }, 0, packet))
    {
        packet = {};
        return false;
    }

    return true;
}
