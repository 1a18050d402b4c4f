#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    A QR code drawn crisp: every module a whole number of pixels, dark on
    white, with the four-module quiet zone a reader needs, centred in the
    view and as large as fits. The modules come from remote/QrCode (or any
    square matrix); an empty matrix draws nothing.
*/
class QrCodeView final : public juce::Component
{
public:
    static constexpr int quietModules = 4;

    QrCodeView();

    /** size x size modules, row by row (index y * size + x), true for dark. */
    void setModules (int size, std::vector<bool> darkModules);

    int getModuleCount() const noexcept { return size; }

    /** The pixels the code (quiet zone included) covers at the view's size; empty when there is no room. */
    juce::Rectangle<int> getCodeBounds() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    int size = 0;
    std::vector<bool> dark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QrCodeView)
};
