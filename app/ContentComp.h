#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ConsoleMirror;
class OscServer;
class RemoteServer;

/**
    The main window's content: shows exactly one view, filling the whole area,
    and owns it. Starts with the live panel.

    Keys the window hands it go to the view it shows, unless they come from
    inside that view (which has had them already).
*/
class ContentComp final : public juce::Component
{
public:
    /** Creates the live panel for mirror and shows it, offering remote's
        Phones and tablets (with osc's switch) when given; all must outlive this. */
    explicit ContentComp (ConsoleMirror& mirror, RemoteServer* remote = nullptr, OscServer* osc = nullptr);

    ~ContentComp() override;

    /**
        Shows view in place of the current one and takes ownership of it.
        The view shown before is deleted, unless it is the same view, which
        is only added again and laid out.
    */
    void showView (juce::Component* view);

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    // The view, when a key does not start inside it.
    juce::Component* keyTarget() const;

    std::unique_ptr<juce::Component> currentView;
    ConsoleMirror& mirror;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComp)
};
