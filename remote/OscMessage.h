#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    One OSC message: an address (or address pattern) and its arguments, as the
    codec reads and writes them. A plain value.

    Strings are kept as the bytes that came, with no check for UTF-8: OSC
    strings are meant to be ASCII, and whatever arrives is compared and
    forwarded, never shown.
*/
struct OscMessage final
{
    /** One argument; its type tag says which of the fields holds its value. */
    struct Argument final
    {
        char type = 'N';
        std::int64_t integer = 0; // i, h, c, r, m (the 32 bits as they came), t
        double real = 0.0; // f, d
        std::string text; // s, S
        std::vector<std::uint8_t> blob; // b

        static Argument int32 (std::int32_t value);
        static Argument int64 (std::int64_t value);
        static Argument float32 (float value);
        static Argument float64 (double value);
        static Argument string (std::string value);
        static Argument blobOf (std::vector<std::uint8_t> value);
        static Argument timeTag (std::uint64_t value);
        static Argument of (char typeWithoutData); // T, F, N or I

        /** True for the number types (i h f d c), which have a numeric value. */
        bool isNumber() const noexcept;

        /** The value of a number type as a double (NaN stays NaN). */
        double toDouble() const noexcept;

        bool operator== (const Argument& other) const;
        bool operator!= (const Argument& other) const { return ! operator== (other); }
    };

    std::string address;
    std::vector<Argument> arguments;

    bool operator== (const OscMessage& other) const { return address == other.address && arguments == other.arguments; }
    bool operator!= (const OscMessage& other) const { return ! operator== (other); }
};
