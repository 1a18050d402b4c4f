#include "remote/OscMessage.h"

#include <cmath>
#include <cstring>

OscMessage::Argument OscMessage::Argument::int32 (std::int32_t value)
{
    Argument a;
    a.type = 'i';
    a.integer = value;
    return a;
}

OscMessage::Argument OscMessage::Argument::int64 (std::int64_t value)
{
    Argument a;
    a.type = 'h';
    a.integer = value;
    return a;
}

OscMessage::Argument OscMessage::Argument::float32 (float value)
{
    Argument a;
    a.type = 'f';
    a.real = value;
    return a;
}

OscMessage::Argument OscMessage::Argument::float64 (double value)
{
    Argument a;
    a.type = 'd';
    a.real = value;
    return a;
}

OscMessage::Argument OscMessage::Argument::string (std::string value)
{
    Argument a;
    a.type = 's';
    a.text = std::move (value);
    return a;
}

OscMessage::Argument OscMessage::Argument::blobOf (std::vector<std::uint8_t> value)
{
    Argument a;
    a.type = 'b';
    a.blob = std::move (value);
    return a;
}

OscMessage::Argument OscMessage::Argument::timeTag (std::uint64_t value)
{
    Argument a;
    a.type = 't';
    a.integer = (std::int64_t) value;
    return a;
}

OscMessage::Argument OscMessage::Argument::of (char typeWithoutData)
{
    Argument a;
    a.type = typeWithoutData;
    return a;
}

bool OscMessage::Argument::isNumber() const noexcept
{
    return type == 'i' || type == 'h' || type == 'f' || type == 'd' || type == 'c';
}

double OscMessage::Argument::toDouble() const noexcept
{
    return (type == 'f' || type == 'd') ? real : (double) integer;
}

bool OscMessage::Argument::operator== (const Argument& other) const
{
    if (type != other.type || integer != other.integer || text != other.text || blob != other.blob)
        return false;

    // Bit for bit, so that a NaN read back equals the NaN written.
    return std::memcmp (&real, &other.real, sizeof (real)) == 0;
}
