#include "QrCodeView.h"

QrCodeView::QrCodeView()
{
    setInterceptsMouseClicks (false, false);
}

void QrCodeView::setCode (QrCode newCode)
{
    code = std::move (newCode);
    repaint();
}

juce::Rectangle<int> QrCodeView::getCodeBounds() const noexcept
{
    const auto size = code.getSize();

    if (size == 0)
        return {};

    const auto span = size + 2 * QrCode::quietZone;
    const auto modulePixels = juce::jmin (getWidth(), getHeight()) / span;

    if (modulePixels < 1)
        return {};

    const auto side = modulePixels * span;
    return { (getWidth() - side) / 2, (getHeight() - side) / 2, side, side };
}

void QrCodeView::paint (juce::Graphics& g)
{
    const auto area = getCodeBounds();

    if (area.isEmpty())
        return;

    const auto size = code.getSize();
    const auto modulePixels = area.getWidth() / (size + 2 * QrCode::quietZone);
    g.setColour (juce::Colours::white);
    g.fillRect (area);

    // Whole pixels only: a reader sees sharp modules at any size.
    juce::RectangleList<int> modules;
    const auto origin = area.getPosition() + juce::Point<int> (QrCode::quietZone * modulePixels, QrCode::quietZone * modulePixels);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (code.isDark (x, y))
                modules.addWithoutMerging ({ origin.x + x * modulePixels, origin.y + y * modulePixels, modulePixels, modulePixels });

    g.setColour (juce::Colours::black);
    g.fillRectList (modules);
}
