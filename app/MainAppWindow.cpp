#include "MainAppWindow.h"

#include "AppIcon.h"
#include "ContentComp.h"
#include "CorvelVersion.h"
#include "DesktopPlatform.h"

namespace
{
juce::String runningApplicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return CorvelVersion::appName;
}

juce::Image applicationIcon()
{
    return juce::ImageCache::getFromMemory (AppIcon::corvelicon256_png, AppIcon::corvelicon256_pngSize);
}

// The title bar draws the icon at about 16 pixels. Halving it step by step
// down to 32 keeps the picture's thin rings, which one big step would drop.
juce::Image halvedToTitleBarSize (juce::Image icon)
{
    while (icon.getWidth() > 32)
        icon = icon.rescaled (icon.getWidth() / 2, icon.getHeight() / 2, juce::Graphics::highResamplingQuality);

    return icon;
}
} // namespace

MainAppWindow::MainAppWindow (ConsoleMirror& mirrorToShow, RemoteServer* remoteToOffer, OscServer* oscToOffer)
    : juce::DocumentWindow (runningApplicationName(),
        juce::Colours::black,
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton,
        true),
      mirror (mirrorToShow),
      remote (remoteToOffer),
      osc (oscToOffer)
{
    // Before the window is first shown, while no shadow window exists yet.
    if (! DesktopPlatform::canCloseShadowedWindows())
        setDropShadowEnabled (false);

    setResizable (true, false);
    setResizeLimits (100, 100, 8192, 8192);
    centreWithSize (320, 480);
    setContentOwned (new ContentComp (mirror, remote, osc), false);
    tooltips = std::make_unique<HoverTooltips> (*this);

    // The title bar draws the icon itself; the peer hands it to the window
    // manager (_NET_WM_ICON) for the task bar and the window switcher.
    const auto icon = applicationIcon();
    setIcon (halvedToTitleBarSize (icon));

    if (auto* peer = getPeer())
        peer->setIcon (icon);

    setVisible (true);
}

MainAppWindow::~MainAppWindow()
{
    tooltips = nullptr;
    clearContentComponent();
}

void MainAppWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

bool MainAppWindow::keyPressed (const juce::KeyPress& key)
{
    auto* content = getContentComponent();
    return content != nullptr && content->keyPressed (key);
}

bool MainAppWindow::keyStateChanged (bool isKeyDown)
{
    auto* content = getContentComponent();
    return content != nullptr && content->keyStateChanged (isKeyDown);
}
