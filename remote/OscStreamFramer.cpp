#include "remote/OscStreamFramer.h"

#include "remote/OscReader.h"

#include <algorithm>

OscStreamFramer::Result OscStreamFramer::feed (const std::uint8_t* data, size_t size, const std::function<void (const std::uint8_t*, size_t)>& onPacket)
{
    Result result;

    for (size_t i = 0; i < size && result.keepOpen; ++i)
    {
        const auto byte = data[i];

        if (framing == Framing::unknown)
        {
            if (byte == end || byte == '/' || byte == '#')
                framing = Framing::slip;
            else if (byte == 0)
                framing = Framing::sizePrefixed;
            else
                result.keepOpen = false;
        }

        if (framing == Framing::slip)
            result.keepOpen = result.keepOpen && feedSlip (byte, result, onPacket);
        else if (framing == Framing::sizePrefixed)
            result.keepOpen = feedSized (byte, onPacket);
    }

    return result;
}

bool OscStreamFramer::feedSlip (std::uint8_t byte, Result& result, const std::function<void (const std::uint8_t*, size_t)>& onPacket)
{
    if (byte == end)
    {
        if (broken)
            ++result.brokenFrames;
        else if (escaping)
            ++result.brokenFrames;
        else if (! frameBytes.empty())
            onPacket (frameBytes.data(), frameBytes.size());

        frameBytes.clear();
        escaping = broken = false;
        return true;
    }

    if (broken)
        return true;

    if (escaping)
    {
        escaping = false;

        if (byte == escapedEnd)
            byte = end;
        else if (byte == escapedEscape)
            byte = escape;
        else
        {
            broken = true;
            frameBytes.clear();
            return true;
        }
    }
    else if (byte == escape)
    {
        escaping = true;
        return true;
    }

    if (frameBytes.size() >= OscReader::maxPacketSize)
        return false;

    frameBytes.push_back (byte);
    return true;
}

bool OscStreamFramer::feedSized (std::uint8_t byte, const std::function<void (const std::uint8_t*, size_t)>& onPacket)
{
    if (sizeBytesRead < 4)
    {
        expectedSize = (expectedSize << 8) | byte;

        if (++sizeBytesRead < 4)
            return true;

        if (expectedSize == 0 || expectedSize > OscReader::maxPacketSize)
            return false;

        frameBytes.clear();
        frameBytes.reserve (expectedSize);
        return true;
    }

    frameBytes.push_back (byte);

    if (frameBytes.size() == expectedSize)
    {
        onPacket (frameBytes.data(), frameBytes.size());
        frameBytes.clear();
        sizeBytesRead = 0;
        expectedSize = 0;
    }

    return true;
}

OscStreamFramer::Bytes OscStreamFramer::frame (const Bytes& packet) const
{
    return framing == Framing::sizePrefixed ? frameWithSize (packet) : frameSlip (packet);
}

OscStreamFramer::Bytes OscStreamFramer::frameSlip (const Bytes& packet)
{
    Bytes bytes;
    bytes.reserve (packet.size() + packet.size() / 16 + 2);
    bytes.push_back (end);

    for (const auto byte : packet)
    {
        if (byte == end)
        {
            bytes.push_back (escape);
            bytes.push_back (escapedEnd);
        }
        else if (byte == escape)
        {
            bytes.push_back (escape);
            bytes.push_back (escapedEscape);
        }
        else
        {
            bytes.push_back (byte);
        }
    }

    bytes.push_back (end);
    return bytes;
}

OscStreamFramer::Bytes OscStreamFramer::frameWithSize (const Bytes& packet)
{
    const auto size = (std::uint32_t) packet.size();
    Bytes bytes (4 + packet.size());

    for (size_t i = 0; i < 4; ++i)
        bytes[i] = (std::uint8_t) (size >> (24 - 8 * i));

    std::copy (packet.begin(), packet.end(), bytes.begin() + 4);
    return bytes;
}
