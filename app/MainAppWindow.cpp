#include "MainAppWindow.h"

#include "AppInfo.h"
#include "ContentComp.h"

namespace
{
juce::String runningApplicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return AppInfo::appName;
}
} // namespace

MainAppWindow::MainAppWindow (LpNet* netToUse)
    : juce::DocumentWindow (runningApplicationName(),
        juce::Colours::black,
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton,
        true),
      net (netToUse)
{
    setResizable (true, false);
    setResizeLimits (100, 100, 8192, 8192);
    centreWithSize (320, 480);
    setContentOwned (new ContentComp (net), false);
    setVisible (true);
}

MainAppWindow::~MainAppWindow()
{
    clearContentComponent();
}

void MainAppWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
