/*
 * Compares the images compiled into the program with the PNG files in CORVEL_RESOURCE_DIR and
 * checks their format, their pixel size and that JUCE can decode them. getPictures() supplies one
 * row per picture, and the first test takes each row through the file header, the byte comparison
 * and the decoder in turn. The other tests read no files: they cover the sharing of decoded images
 * in JUCE's cache and the lookup of BinaryData by name.
 */
#include "ui/AboutComponent.h"
#include "ui/LivePanelComponent.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#ifndef CORVEL_RESOURCE_DIR
#error "CORVEL_RESOURCE_DIR must name the source resources directory"
#endif

namespace
{
struct Picture
{
    const char* file;
    const char* data;
    int size;
    // In pixels; checked against both the PNG header and the decoded image.
    int width, height;
};

// Built at run time: the resource pointers are set during static initialisation.
std::vector<Picture> getPictures()
{
    // The list is kept by hand: a new picture is checked only once it has a row here.
    return {
        { "logosmall_2x.png", AboutComponent::logosmall_2x_png, AboutComponent::logosmall_2x_pngSize, 240, 252 },
        { "stop_2x.png", LivePanelComponent::stop_2x_png, LivePanelComponent::stop_2x_pngSize, 200, 100 },
        { "tap_2x.png", LivePanelComponent::tap_2x_png, LivePanelComponent::tap_2x_pngSize, 200, 100 },
        { "step_2x.png", LivePanelComponent::step_2x_png, LivePanelComponent::step_2x_pngSize, 200, 100 },
        { "forward_2x.png", LivePanelComponent::forward_2x_png, LivePanelComponent::forward_2x_pngSize, 120, 160 },
        { "reverse_2x.png", LivePanelComponent::reverse_2x_png, LivePanelComponent::reverse_2x_pngSize, 120, 160 },
        { "bally_2x.png", LivePanelComponent::bally_2x_png, LivePanelComponent::bally_2x_pngSize, 200, 120 },
        { "gmfullOn_2x.png", LivePanelComponent::gmfullOn_2x_png, LivePanelComponent::gmfullOn_2x_pngSize, 100, 60 },
        { "gmfadeOn_2x.png", LivePanelComponent::gmfadeOn_2x_png, LivePanelComponent::gmfadeOn_2x_pngSize, 100, 60 },
        { "gmfadeOff_2x.png", LivePanelComponent::gmfadeOff_2x_png, LivePanelComponent::gmfadeOff_2x_pngSize, 100, 60 },
        { "gmfullOff_2x.png", LivePanelComponent::gmfullOff_2x_png, LivePanelComponent::gmfullOff_2x_pngSize, 100, 60 },
        { "smallButton_2x.png", LivePanelComponent::smallButton_2x_png, LivePanelComponent::smallButton_2x_pngSize, 60, 60 },
        { "smallLogo.png", LivePanelComponent::smallLogo_png, LivePanelComponent::smallLogo_pngSize, 128, 32 },
        { "info.png", BinaryData::info_png, BinaryData::info_pngSize, 50, 50 },
        { "sequence_inactive2x.png", BinaryData::sequence_inactive2x_png, BinaryData::sequence_inactive2x_pngSize, 122, 112 },
        { "sequence_active2x.png", BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize, 122, 112 },
    };
}

// Shifting the bytes together gives the same result on a host of either byte order: 00 00 00 f0
// gives 240. The block must hold four bytes from offset on, as nothing here checks it.
juce::uint32 bigEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    auto* bytes = static_cast<const juce::uint8*> (block.getData()) + offset;
    return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | bytes[3];
}
} // namespace

TEST (EmbeddedPictures, FilesAreNonInterlacedRgbaPngsOfTheirSize)
{
    const juce::File dir (CORVEL_RESOURCE_DIR);

    for (const auto& p : getPictures())
    {
        // Names the picture in failure messages. A failed ASSERT ends the whole test, so later
        // pictures go unchecked, while a failed EXPECT lets the loop go on.
        SCOPED_TRACE (p.file);
        juce::MemoryBlock file;
        ASSERT_TRUE (dir.getChildFile (p.file).loadFileAsData (file));
        // 8 bytes of signature plus the 25 of the IHDR chunk (length 4, type 4, data 13, checksum
        // 4). The fixed offsets read below, up to 28, rely on this.
        ASSERT_GE (file.getSize(), (size_t) 33);

        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        EXPECT_EQ (std::memcmp (file.getData(), signature, sizeof (signature)), 0);
        // The type follows the signature (8) and the chunk's length (4), hence offset 12; width
        // and height come next, at 16 and 20.
        EXPECT_EQ (std::memcmp (static_cast<const char*> (file.getData()) + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (file, 16), (juce::uint32) p.width);
        EXPECT_EQ (bigEndian32 (file, 20), (juce::uint32) p.height);

        // The bytes after the height are bit depth, colour type, compression, filter and
        // interlace; colour type 6 is RGB with alpha.
        auto* ihdr = static_cast<const juce::uint8*> (file.getData()) + 24;
        EXPECT_EQ (ihdr[0], 8) << "bit depth";
        EXPECT_EQ (ihdr[1], 6) << "colour type";
        EXPECT_EQ (ihdr[4], 0) << "interlace method";

        // The embedded bytes are the file, byte for byte.
        ASSERT_NE (p.data, nullptr);
        EXPECT_EQ ((size_t) p.size, file.getSize());
        EXPECT_TRUE (file.matches (p.data, (size_t) p.size));

        // Decoding also exercises the compressed pixel data, which the header checks don't touch;
        // a failed decode gives an image of width 0.
        const auto image = juce::ImageCache::getFromMemory (p.data, p.size);
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

TEST (EmbeddedPictures, ImageCacheDecodesEachResourceOnce)
{
    const auto first = juce::ImageCache::getFromMemory (BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize);
    const auto second = juce::ImageCache::getFromMemory (BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize);
    // Two null images would also compare equal, so validity is checked first. The comparison below
    // is of the shared pixel data, not of pixel values, so it holds only if the second call
    // returned the cached image.
    EXPECT_TRUE (first.isValid());
    EXPECT_TRUE (first == second);
}

TEST (NamedResourceLookup, FindsOnlyTheThreeSharedPictures)
{
    struct Case
    {
        const char* name;
        const char* expectedData;
        int expectedSize;
    };

    // The misses vary a real name by case, by a dot for the underscore, by a lost last letter or
    // by a trailing space, or name pictures that belong to the component classes.
    const Case cases[] = {
        { "info_png", BinaryData::info_png, BinaryData::info_pngSize },
        { "sequence_inactive2x_png", BinaryData::sequence_inactive2x_png, BinaryData::sequence_inactive2x_pngSize },
        { "sequence_active2x_png", BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize },
        { "Info_png", nullptr, 0 },
        { "INFO_PNG", nullptr, 0 },
        { "info.png", nullptr, 0 },
        { "info_pn", nullptr, 0 },
        { "info_png ", nullptr, 0 },
        { "sequence_active2x.png", nullptr, 0 },
        { "sequence_Inactive2x_png", nullptr, 0 },
        { "stop_2x_png", nullptr, 0 },
        { "logosmall_2x_png", nullptr, 0 },
        { "smallLogo_png", nullptr, 0 },
        { "", nullptr, 0 },
        { nullptr, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name == nullptr ? "(null)" : c.name);
        // Starts at a value no row expects, so a lookup that leaves size untouched on a miss
        // fails.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), c.expectedData);
        EXPECT_EQ (size, c.expectedSize);
    }
}

TEST (NamedResourceLookup, SizeConstantsAreCompileTimeConstants)
{
    // These compile only while the header itself gives the sizes as constants.
    static_assert (BinaryData::info_pngSize > 0, "");
    static_assert (BinaryData::sequence_inactive2x_pngSize > 0, "");
    static_assert (BinaryData::sequence_active2x_pngSize > 0, "");
    EXPECT_EQ (BinaryData::namedResourceListSize, 3);
}
