// libFuzzer harness: any bytes handed to the recall-name decoder.
//
// The input is read as the link reads a name: up to the first zero byte, the
// reply's terminator. The decoded text is checked against a UTF-8 reference
// written apart from the decoder: well-formed UTF-8 comes back as the same
// bytes, anything else as one character per byte with the byte's value, and
// the text is never longer in characters than the name in bytes.

#include "Utf8Reference.h"
#include "link/RecallName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "recall name decoding broken: %s\n", what);
        std::abort();
    }
}

bool isAscii (const std::uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] >= 0x80)
            return false;

    return true;
}

bool hasBytes (const juce::String& text, const std::uint8_t* data, size_t size)
{
    const auto utf8 = text.toUTF8();
    return utf8.sizeInBytes() - 1 == size && (size == 0 || std::memcmp (utf8.getAddress(), data, size) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (data, 0, size));
    const size_t nameSize = terminator != nullptr ? (size_t) (terminator - data) : size;

    const auto name = RecallName::decode (data, nameSize);

    require (name.length() >= 0 && (size_t) name.length() <= nameSize, "more characters than bytes");
    require (name == RecallName::decode (data, nameSize), "two decodings of the same bytes differ");

    if (isAscii (data, nameSize))
        require (name.length() == (int) nameSize && hasBytes (name, data, nameSize), "ASCII did not come back unchanged");

    if (Utf8Reference::isWellFormed (data, nameSize))
    {
        require (hasBytes (name, data, nameSize), "well-formed UTF-8 did not come back as the same bytes");
        return 0;
    }

    const auto shown = Utf8Reference::characters (name);
    require (shown.size() == nameSize, "a name that is not UTF-8 does not have one character per byte");

    for (size_t i = 0; i < nameSize; ++i)
        require (shown[i] == (juce::juce_wchar) data[i], "a name that is not UTF-8 is not shown byte for byte");

    return 0;
}
