/*
 * Turns an embedded picture into an image of the size a tile needs. The size is settled first,
 * then the cache is asked for state and size together, and a miss draws and stores the image. That
 * cache is the state calls share.
 */
#include "TileArt.h"

#include <BinaryData.h>

namespace
{
juce::Image sourceArt (bool active)
{
    return active ? juce::ImageCache::getFromMemory (BinaryData::sequence_active2x_png, BinaryData::sequence_active2x_pngSize)
                  : juce::ImageCache::getFromMemory (BinaryData::sequence_inactive2x_png, BinaryData::sequence_inactive2x_pngSize);
}

// Apart from the source pictures' own keys, which are their addresses.
juce::int64 cacheKey (bool active, int width, int height) noexcept
{
    // Height takes bits 0 to 19, width 20 to 39 and the state bit 40, so sides below 1048576
    // cannot collide.
    return (juce::int64) 0x7a11'0000'0000'0000 | ((juce::int64) (active ? 1 : 0) << 40) | ((juce::int64) (width & 0xfffff) << 20)
           | (juce::int64) (height & 0xfffff);
}
} // namespace

juce::Rectangle<int> TileArt::artBounds (bool active, int width, int height)
{
    if (active || width <= 0 || height <= 0)
        return { 0, 0, width, height };

    // As juce::ImageButton fits a picture that keeps its proportions.
    const auto source = sourceArt (false);
    const auto imageRatio = (float) source.getHeight() / (float) source.getWidth();
    const auto tileRatio = (float) height / (float) width;
    // A 200 by 100 picture in a 100 by 80 tile compares 0.5 with 0.8, so it becomes 100 by 50,
    // placed 15 down.
    const int fittedWidth = imageRatio > tileRatio ? juce::roundToInt ((float) height / imageRatio) : width;
    const int fittedHeight = imageRatio > tileRatio ? height : juce::roundToInt ((float) width * imageRatio);
    return { (width - fittedWidth) / 2, (height - fittedHeight) / 2, fittedWidth, fittedHeight };
}

juce::Image TileArt::forTile (bool active, int width, int height)
{
    const auto size = artBounds (active, width, height);

    // Rounding can also bring a fitted side to zero in a very thin tile.
    if (size.isEmpty())
        return sourceArt (active);

    const auto key = cacheKey (active, size.getWidth(), size.getHeight());
    auto art = juce::ImageCache::getFromHashCode (key);

    if (art.isValid())
        return art;

    const auto source = sourceArt (active);
    art = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);

    {
        // The scope ends the Graphics, finishing its drawing, before the image is shared.
        juce::Graphics g (art);
        g.drawImage (source, art.getBounds().toFloat());
    }

    juce::ImageCache::addImageToCache (art, key);
    return art;
}
