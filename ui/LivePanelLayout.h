#pragma once

#include <cstdint>

/**
    Where everything on the live panel goes, as proportions of the panel's
    width and height, for each of its three layouts. Plain constants with no
    framework behind them, so the panel, the real-window tests, the benchmarks
    and the tools all read the same numbers.

    A proportional Rect becomes pixels as the panel rounds it: each of x, y, w
    and h is multiplied by the panel's width (x, w) or height (y, h) and rounded
    to the nearest integer, halves to even.

    @code
    const auto layout = LivePanelLayout::layoutFor (width, height);
    const auto& stop = LivePanelLayout::stopButton[layout];
    const auto recall5 = LivePanelLayout::recallButton (layout, 4);
    @endcode
*/
namespace LivePanelLayout
{
/** A rectangle in proportions of the panel's width (x, w) and height (y, h). */
struct Rect
{
    float x, y, w, h;
};

/** The panel's three shapes; also the index into every per-layout table. */
enum Layout
{
    portrait,
    landscape,
    wide,
    numLayouts
};

/** The widest panel that still gets the landscape layout; wider ones show all 48 recalls. */
inline constexpr int widestLandscape = 999;

/** Portrait while narrower than tall, then landscape up to widestLandscape, then wide. */
constexpr Layout layoutFor (int width, int height) noexcept
{
    if (width < height)
        return portrait;

    return width <= widestLandscape ? landscape : wide;
}

using Placement = Rect[numLayouts];

// The fixed children, one entry per layout (portrait, landscape, wide).
inline constexpr Placement stopButton = { { 0.46f, 0.7321f, 0.3111f, 0.1121f }, { 0.6222f, 0.2991f, 0.2222f, 0.1558f }, { 0.4949f, 0.7505f, 0.1266f, 0.0967f } };
inline constexpr Placement tapButton = { { 0.2733f, 0.8567f, 0.3111f, 0.1121f }, { 0.4978f, 0.4984f, 0.2222f, 0.1558f }, { 0.4253f, 0.8743f, 0.1266f, 0.0967f } };
inline constexpr Placement stepButton = { { 0.6489f, 0.8567f, 0.3111f, 0.1121f }, { 0.7556f, 0.4984f, 0.2222f, 0.1558f }, { 0.5709f, 0.8743f, 0.1266f, 0.0967f } };
inline constexpr Placement forwardButton = { { 0.7844f, 0.6791f, 0.1867f, 0.1776f }, { 0.8533f, 0.2243f, 0.1333f, 0.2492f }, { 0.6266f, 0.7041f, 0.0759f, 0.1547f } };
inline constexpr Placement reverseButton = { { 0.2622f, 0.6791f, 0.1867f, 0.1776f }, { 0.48f, 0.2243f, 0.1333f, 0.2492f }, { 0.4152f, 0.7041f, 0.0759f, 0.1547f } };
inline constexpr Placement ballyButton = { { 0.46f, 0.5888f, 0.3111f, 0.134f }, { 0.6222f, 0.0872f, 0.2222f, 0.1869f }, { 0.4949f, 0.619f, 0.1266f, 0.116f } };
inline constexpr Placement gmFullOnButton = { { 0.0489f, 0.6075f, 0.1556f, 0.0654f }, { 0.5778f, 0.7227f, 0.1111f, 0.0935f }, { 0.3025f, 0.6499f, 0.0633f, 0.058f } };
inline constexpr Placement gmFadeOnButton = { { 0.0489f, 0.7041f, 0.1556f, 0.0654f }, { 0.5778f, 0.8598f, 0.1111f, 0.0935f }, { 0.3025f, 0.735f, 0.0633f, 0.058f } };
inline constexpr Placement gmFadeOffButton = { { 0.0489f, 0.8131f, 0.1556f, 0.0654f }, { 0.8f, 0.8723f, 0.1111f, 0.0935f }, { 0.3025f, 0.8278f, 0.0633f, 0.058f } };
inline constexpr Placement gmFullOffButton = { { 0.0489f, 0.9097f, 0.1556f, 0.0654f }, { 0.8f, 0.7352f, 0.1111f, 0.0935f }, { 0.3025f, 0.913f, 0.0633f, 0.058f } };
inline constexpr Placement gmLabel = { { 0.0244f, 0.5452f, 0.2111f, 0.0343f }, { 0.6667f, 0.81f, 0.1511f, 0.0498f }, { 0.2886f, 0.6035f, 0.0861f, 0.031f } };
inline constexpr Placement functionButton = { { 0.8733f, 0.5358f, 0.0933f, 0.0654f }, { 0.3964f, 0.8972f, 0.0668f, 0.0935f }, { 0.9291f, 0.6035f, 0.038f, 0.058f } };
inline constexpr Placement functionLabel = { { 0.5733f, 0.5452f, 0.2867f, 0.0343f }, { 0.1826f, 0.9221f, 0.2049f, 0.0498f }, { 0.8076f, 0.619f, 0.1165f, 0.031f } };
inline constexpr Placement connectLabel = { { 0.2489f, 0.0187f, 0.5111f, 0.0343f }, { 0.3378f, 0.0187f, 0.3644f, 0.0498f }, { 0.4f, 0.0232f, 0.2076f, 0.031f } };
inline constexpr Placement pageButton = { { 0.0378f, 0.0031f, 0.0933f, 0.0654f }, { 0.02f, 0.9003f, 0.0668f, 0.0935f }, { 0.0114f, 0.0097f, 0.038f, 0.058f } };
inline constexpr Placement pageLabel = { { 0.1311f, 0.0218f, 0.2267f, 0.028f }, { 0.0891f, 0.9221f, 0.1626f, 0.0498f }, { 0.0506f, 0.0232f, 0.0924f, 0.031f } };
inline constexpr Placement infoButton = { { 0.891f, 0.007f, 0.0781f, 0.0521f }, { 0.9154f, 0.004f, 0.0521f, 0.0781f }, { 0.957f, 0.0155f, 0.0228f, 0.0348f } };

/** The recall buttons: a grid of cells numbered row by row from the top left. */
struct RecallGrid
{
    const float* columns; // left edge of each column
    int numColumns;
    const float* rows; // top edge of each row
    int numRows;
    float width, height; // of one button

    constexpr int size() const noexcept { return numColumns * numRows; }
};

inline constexpr float portraitColumns[] = { 0.0489f, 0.2867f, 0.5244f, 0.76f };
inline constexpr float portraitRows[] = { 0.0997f, 0.2336f, 0.3676f };
inline constexpr float landscapeColumns[] = { 0.0267f, 0.1689f, 0.3111f };
inline constexpr float landscapeRows[] = { 0.1246f, 0.3115f, 0.4984f, 0.6854f };
inline constexpr float wideColumns[] = { 0.0152f, 0.0962f, 0.1772f, 0.2582f, 0.3392f, 0.4202f, 0.5013f, 0.5823f, 0.6633f, 0.7443f, 0.8253f, 0.9063f };
inline constexpr float wideRows[] = { 0.1006f, 0.2166f, 0.3327f, 0.4487f };

inline constexpr RecallGrid recallGrids[numLayouts] = {
    { portraitColumns, 4, portraitRows, 3, 0.1911f, 0.1246f },
    { landscapeColumns, 3, landscapeRows, 4, 0.1356f, 0.1744f },
    { wideColumns, 12, wideRows, 4, 0.0772f, 0.1083f },
};

/** The button of grid cell index (0-based, row by row) in a layout; index must be below the grid's size(). */
constexpr Rect recallButton (Layout layout, int index) noexcept
{
    const auto& grid = recallGrids[layout];
    return { grid.columns[index % grid.numColumns], grid.rows[index / grid.numColumns], grid.width, grid.height };
}

/** The darker field behind the recall buttons. */
inline constexpr Placement recallArea = { { 0.0f, 0.0714f, 1.0f, 0.4464f }, { 0.0178f, 0.1121f, 0.4444f, 0.7601f }, { 0.0101f, 0.0851f, 0.9785f, 0.4874f } };

/** The logo, drawn in the wide layout only. */
inline constexpr Rect logoArea { 0.8f, 0.882f, 0.1671f, 0.0851f };

/** Colours as 0xAARRGGBB. */
inline constexpr std::uint32_t backgroundColour = 0xff233845;
inline constexpr std::uint32_t recallAreaColour = 0xff182d3a;
} // namespace LivePanelLayout
