#include "remote/QrCode.h"

#include <gtest/gtest.h>

TEST (QrCode, APairingAddressBecomesASquareWithItsFinderPatterns)
{
    const auto code = QrCode::encode ("http://192.168.100.200:6470/pair/0123456789abcdef0123456789abcdef");
    ASSERT_GT (code.getSize(), 21);
    EXPECT_EQ ((code.getSize() - 17) % 4, 0) << "a QR version's size is 17 + 4 v";

    // The three finder patterns: dark rings of 7 modules with a dark 3-module centre.
    const int n = code.getSize();

    for (const auto& [left, top] : { std::pair { 0, 0 }, std::pair { n - 7, 0 }, std::pair { 0, n - 7 } })
    {
        EXPECT_TRUE (code.isDark (left, top));
        EXPECT_TRUE (code.isDark (left + 6, top + 6));
        EXPECT_FALSE (code.isDark (left + 1, top + 1));
        EXPECT_TRUE (code.isDark (left + 3, top + 3));
    }

    EXPECT_FALSE (code.isDark (-1, 0));
    EXPECT_FALSE (code.isDark (0, n));

    // Different text, different modules.
    const auto other = QrCode::encode ("http://192.168.100.200:6470/pair/fedcba9876543210fedcba9876543210");
    ASSERT_EQ (other.getSize(), n);
    bool differs = false;

    for (int y = 0; y < n && ! differs; ++y)
        for (int x = 0; x < n && ! differs; ++x)
            differs = code.isDark (x, y) != other.isDark (x, y);

    EXPECT_TRUE (differs);
}

TEST (QrCode, TerminalTextDrawsTwoRowsALineWithTheQuietZone)
{
    const auto code = QrCode::encode ("http://127.0.0.1:6470/");
    const auto lines = juce::StringArray::fromLines (code.toTerminalText().trimEnd());
    const int side = code.getSize() + 2 * QrCode::quietZone;

    ASSERT_EQ (lines.size(), (side + 1) / 2);

    for (const auto& line : lines)
        EXPECT_EQ (line.length(), side);

    // The quiet zone is light: the first line is full blocks throughout.
    EXPECT_EQ (lines[0], juce::String::repeatedString (juce::String::charToString (0x2588), side));

    // The top-left finder's corner: its first two rows are dark at its edge
    // (a space), and one module in, dark above its light inner ring.
    EXPECT_EQ (lines[QrCode::quietZone / 2][QrCode::quietZone], (juce::juce_wchar) ' ');
    EXPECT_EQ (lines[QrCode::quietZone / 2][QrCode::quietZone + 1], (juce::juce_wchar) 0x2584);

    EXPECT_EQ (QrCode::encode (juce::String::repeatedString ("x", 5000)).getSize(), 0) << "too long for any version";
    EXPECT_TRUE (QrCode().toTerminalText().isEmpty());
}
