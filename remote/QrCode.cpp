#include "QrCode.h"

#include <qrcodegen.hpp>

QrCode QrCode::encode (const juce::String& text)
{
    QrCode code;

    // qrcodegen reports text too long for any version by throwing; that ends
    // here as an empty code.
    try
    {
        const auto qr = qrcodegen::QrCode::encodeText (text.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        code.size = qr.getSize();
        code.modules.resize ((size_t) (code.size * code.size));

        for (int y = 0; y < code.size; ++y)
            for (int x = 0; x < code.size; ++x)
                code.modules[(size_t) (y * code.size + x)] = qr.getModule (x, y);
    }
    catch (const std::exception&)
    {
        return {};
    }

    return code;
}

bool QrCode::isDark (int x, int y) const noexcept
{
    if (x < 0 || y < 0 || x >= size || y >= size)
        return false;

    return modules[(size_t) (y * size + x)];
}

juce::String QrCode::toTerminalText() const
{
    if (size == 0)
        return {};

    // Light modules are drawn (full, upper or lower block), dark ones left as
    // the terminal's dark background.
    const juce::juce_wchar full = 0x2588, upper = 0x2580, lower = 0x2584;
    juce::String text;

    for (int y = -quietZone; y < size + quietZone; y += 2)
    {
        for (int x = -quietZone; x < size + quietZone; ++x)
        {
            const bool top = ! isDark (x, y);
            const bool bottom = y + 1 < size + quietZone && ! isDark (x, y + 1);
            text += top && bottom ? juce::String::charToString (full)
                    : top         ? juce::String::charToString (upper)
                    : bottom      ? juce::String::charToString (lower)
                                  : juce::String (" ");
        }

        text += "\n";
    }

    return text;
}
