#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The recall tile's art, drawn once at the size it is shown at.

    The source art is twice the size of a tile; scaling it at every paint is
    most of what painting a tile costs. The art drawn for a size is kept in
    JUCE's ImageCache, so every tile of that size shares it, and a tile whose
    image is exactly its size (or, inactive, exactly the fitted size) is
    painted by copying pixels.
*/
class TileArt final
{
public:
    /** The art for a tile of the given size: an active recall's fills the
        tile; an inactive one's keeps the art's proportions, as large as fits. */
    static juce::Image forTile (bool active, int width, int height);

    /** The size the art is drawn at in a tile of the given size. */
    static juce::Rectangle<int> artBounds (bool active, int width, int height);

private:
    TileArt() = delete;
};
