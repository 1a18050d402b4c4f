#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The About overlay: logo, name and version, a short text, a link to the
    maker's web site, a "Done" button and, where the window serves phones
    and tablets, a "Phones and tablets" button.

    It never closes itself: "Done" calls onDone from the message loop, so the
    owner (the live panel) may delete the view there. A view deleted before
    that call tells no one.
*/
class AboutComponent final : public juce::Component,
                             public juce::Button::Listener
{
public:
    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Called from the message loop after "Done" is clicked. */
    std::function<void()> onDone;

    /** Shows the "Phones and tablets" button, which calls open from the message loop. */
    void showPhonesAndTablets (std::function<void()> open);

    /** The view's component name, by which it can be found. */
    static constexpr const char* componentName = "About view";

    /** The maker's web site: host name as shown, and the full address opened. */
    static constexpr const char* webAddressShort = "corvel.example.org";
    static constexpr const char* webAddressFull = "https://corvel.example.org/";

    /** The About text shown under the name line. */
    static const char* const aboutText;

    /** The name and version line, from the running application when there is one. */
    static juce::String getNameAndVersion();

    /** The embedded logo (PNG, 240 x 252); set during static initialisation, like the panel's art. */
    static const char* const logosmall_2x_png;
    static const int logosmall_2x_pngSize;

private:
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> infoLabel;
    std::unique_ptr<juce::TextButton> doneButton;
    std::unique_ptr<juce::HyperlinkButton> webLinkButton;
    std::unique_ptr<juce::TextButton> phonesButton;
    std::function<void()> onPhonesAndTablets;
    juce::Image logoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
