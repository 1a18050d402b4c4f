#include "AboutComponent.h"

#include "CorvelVersion.h"
#include "PanelKeys.h"

#include <PanelArt.h>

const char* const AboutComponent::logosmall_2x_png = PanelArt::logosmall_2x_png;
const int AboutComponent::logosmall_2x_pngSize = PanelArt::logosmall_2x_pngSize;

const char* const AboutComponent::aboutText =
    "This application is part of the Hallion family of DMX control products\n"
    "\n"
    "It allows you to remotely control part of the 'Live Panel' screen\n"
    "\n"
    "Keep your show lighting interesting even when you are away from the control booth\n"
    "\n"
    "For more information, free downloads, or help, visit us online at:";

AboutComponent::AboutComponent()
{
    setName (componentName);
    setWantsKeyboardFocus (true); // takes the keyboard while open, so no key reaches a button under it
    nameLabel = std::make_unique<juce::Label> ("Name Label", "Corvel v1.0");
    addAndMakeVisible (nameLabel.get());
    nameLabel->setFont (juce::Font (16.0f, juce::Font::plain));
    nameLabel->setJustificationType (juce::Justification::centred);
    nameLabel->setEditable (false, false, false);
    nameLabel->setColour (juce::Label::textColourId, juce::Colours::white);

    infoLabel = std::make_unique<juce::Label> ("Info Label", aboutText);
    addAndMakeVisible (infoLabel.get());
    infoLabel->setFont (juce::Font (16.0f, juce::Font::plain));
    infoLabel->setJustificationType (juce::Justification::centredTop);
    infoLabel->setEditable (false, false, false);
    infoLabel->setColour (juce::Label::textColourId, juce::Colours::white);

    doneButton = std::make_unique<juce::TextButton> ("new button", juce::String());
    addAndMakeVisible (doneButton.get());
    doneButton->setButtonText ("Done");
    doneButton->addListener (this);
    doneButton->setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    doneButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    doneButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    webLinkButton = std::make_unique<juce::HyperlinkButton> (webAddressShort, juce::URL (webAddressFull));
    addAndMakeVisible (webLinkButton.get());
    webLinkButton->setTooltip (webAddressFull);
    webLinkButton->setButtonText (webAddressShort);
    webLinkButton->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xec6c6cee));

    phonesButton = std::make_unique<juce::TextButton> ("Phones and tablets");
    addChildComponent (phonesButton.get());
    phonesButton->addListener (this);
    phonesButton->setTooltip (PanelKeys::withKeyName ("Serve this panel to phones and tablets, and pair them", PanelKeys::Action::remote));
    phonesButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff34505f));
    phonesButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    logoImage = juce::ImageCache::getFromMemory (logosmall_2x_png, logosmall_2x_pngSize);

    nameLabel->setMinimumHorizontalScale (0.2f);
    infoLabel->setMinimumHorizontalScale (0.2f);

    setSize (320, 480);

    nameLabel->setText (getNameAndVersion(), juce::dontSendNotification);
}

AboutComponent::~AboutComponent()
{
    nameLabel = nullptr;
    infoLabel = nullptr;
    doneButton = nullptr;
    webLinkButton = nullptr;
    phonesButton = nullptr;
}

void AboutComponent::showPhonesAndTablets (std::function<void()> open)
{
    onPhonesAndTablets = std::move (open);
    phonesButton->setVisible (onPhonesAndTablets != nullptr);
}

juce::String AboutComponent::getNameAndVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName() + " " + app->getApplicationVersion();

    return juce::String (CorvelVersion::appName) + " " + CorvelVersion::appVersion;
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::black);
    g.drawImageWithin (logoImage,
        proportionOfWidth (0.3115f),
        proportionOfHeight (0.0083f),
        proportionOfWidth (0.3738f),
        proportionOfHeight (0.2619f),
        juce::RectanglePlacement::centred,
        false);
}

void AboutComponent::resized()
{
    nameLabel->setBounds (proportionOfWidth (0.0748f), proportionOfHeight (0.2661f), proportionOfWidth (0.8474f), proportionOfHeight (0.0499f));
    infoLabel->setBounds (proportionOfWidth (0.0748f), proportionOfHeight (0.3326f), proportionOfWidth (0.8474f), proportionOfHeight (0.4158f));
    doneButton->setBounds (proportionOfWidth (0.1994f), proportionOfHeight (0.8815f), proportionOfWidth (0.5857f), proportionOfHeight (0.0832f));
    webLinkButton->setBounds (proportionOfWidth (0.1869f), proportionOfHeight (0.7568f), proportionOfWidth (0.6106f), proportionOfHeight (0.0832f));
    // Beside the logo, clear of everything else.
    phonesButton->setBounds (proportionOfWidth (0.7f), proportionOfHeight (0.02f), proportionOfWidth (0.28f), proportionOfHeight (0.1f));

    nameLabel->setFont (juce::Font ((float) nameLabel->getHeight() * 0.7f, juce::Font::plain));

    // Portrait has room for ten lines of text, landscape for eight.
    const auto h = (float) infoLabel->getHeight();
    const auto infoHeight = getWidth() < getHeight() ? (h / 10.0f) * 0.7f : (h * 0.125f) * 0.7f;
    infoLabel->setFont (juce::Font (infoHeight, juce::Font::plain));

    // A hyperlink sizes its text by its height alone and cuts what does not fit;
    // shrink the text instead so that the whole address stays readable.
    juce::Font linkFont ((float) webLinkButton->getHeight() * 0.7f, juce::Font::underlined);
    const auto available = (float) webLinkButton->getWidth() * 0.95f;
    const auto needed = linkFont.getStringWidthFloat (webLinkButton->getButtonText());

    if (needed > available && available > 0.0f)
        linkFont.setHeight (linkFont.getHeight() * available / needed);

    webLinkButton->setFont (linkFont, false, juce::Justification::centred);
}

void AboutComponent::buttonClicked (juce::Button* button)
{
    if (button != doneButton.get() && button != phonesButton.get())
        return;

    juce::MessageManager::callAsync ([view = juce::Component::SafePointer<AboutComponent> (this), phones = button == phonesButton.get()]
        {
            if (view == nullptr)
                return;

            if (auto& call = phones ? view->onPhonesAndTablets : view->onDone)
                call(); });
}
