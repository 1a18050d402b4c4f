#include "QrCodeView.h"

QrCodeView::QrCodeView()
{
    setInterceptsMouseClicks (false, false);
}

void QrCodeView::setModules (int newSize, std::vector<bool> darkModules)
{
    const auto whole = newSize > 0 && darkModules.size() == (size_t) newSize * (size_t) newSize;
    size = whole ? newSize : 0;
    dark = whole ? std::move (darkModules) : std::vector<bool>();
    repaint();
}

juce::Rectangle<int> QrCodeView::getCodeBounds() const noexcept
{
    if (size == 0)
        return {};

    const auto span = size + 2 * quietModules;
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

    const auto modulePixels = area.getWidth() / (size + 2 * quietModules);
    g.setColour (juce::Colours::white);
    g.fillRect (area);

    // Whole pixels only, and no antialiasing: a reader sees sharp modules at any size.
    juce::RectangleList<int> modules;
    const auto origin = area.getPosition() + juce::Point<int> (quietModules * modulePixels, quietModules * modulePixels);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (dark[(size_t) (y * size + x)])
                modules.addWithoutMerging ({ origin.x + x * modulePixels, origin.y + y * modulePixels, modulePixels, modulePixels });

    g.setColour (juce::Colours::black);
    g.fillRectList (modules);
}
