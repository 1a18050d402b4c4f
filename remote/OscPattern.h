#pragma once

#include <cstddef>
#include <string_view>

/**
    OSC 1.0 address pattern matching.

    The pattern and the address are compared part by part between the slashes,
    and must have as many parts. Within a part: '?' matches any one character,
    '*' any run of characters (none too), "[...]" one character from the list,
    where "a-z" is a range and a leading '!' turns the list around, and
    "{foo,bar}" any one of the comma-separated strings; every other character
    matches itself. A pattern that is malformed (an unclosed '[' or '{') or
    longer than maxLength matches nothing.

    The time taken grows with the product of the two lengths, never faster,
    whatever the pattern. Pure: no state, no I/O.
*/
struct OscPattern final
{
    static constexpr size_t maxLength = 1024;

    /** True if the pattern matches the whole address. */
    static bool matches (std::string_view pattern, std::string_view address);

    /** True if the address holds any character that makes it a pattern. */
    static bool isPattern (std::string_view address) noexcept;

    OscPattern() = delete;
};
