#pragma once

#include "remote/QrCode.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A QR code drawn crisp: every module a whole number of pixels, dark on
    white, with the quiet zone a reader needs, centred in the view and as
    large as fits. An empty code draws nothing.
*/
class QrCodeView final : public juce::Component
{
public:
    QrCodeView();

    void setCode (QrCode newCode);

    const QrCode& getCode() const noexcept { return code; }

    /** The pixels the code (quiet zone included) covers at the view's size; empty when there is no room. */
    juce::Rectangle<int> getCodeBounds() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    QrCode code;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QrCodeView)
};
