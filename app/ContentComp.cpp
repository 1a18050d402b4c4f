#include "ContentComp.h"

#include "ui/LivePanelComponent.h"

ContentComp::ContentComp (ConsoleMirror& mirrorToShow, RemoteServer* remote, OscServer* osc)
    : mirror (mirrorToShow)
{
    auto* panel = new LivePanelComponent (mirror);
    panel->setRemoteServer (remote);
    panel->setOscServer (osc);
    showView (panel);
}

ContentComp::~ContentComp()
{
    currentView = nullptr;
}

void ContentComp::showView (juce::Component* view)
{
    // reset() stores the new view before it deletes the old one; never reset
    // to the pointer already held, which would delete the view being shown.
    if (view != currentView.get())
        currentView.reset (view);

    if (currentView != nullptr)
        addAndMakeVisible (currentView.get(), -1);

    resized();
}

void ContentComp::resized()
{
    if (currentView != nullptr)
        currentView->setBounds (0, 0, getWidth(), getHeight());
}

juce::Component* ContentComp::keyTarget() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (currentView == nullptr || focused == currentView.get() || currentView->isParentOf (focused))
        return nullptr;

    return currentView.get();
}

bool ContentComp::keyPressed (const juce::KeyPress& key)
{
    auto* view = keyTarget();
    return view != nullptr && view->keyPressed (key);
}

bool ContentComp::keyStateChanged (bool isKeyDown)
{
    auto* view = keyTarget();
    return view != nullptr && view->keyStateChanged (isKeyDown);
}
