// corvel-preview: connects to a running console, then renders the live panel
// in its three layouts, the page picker and the About view to PNG files.
//
//   corvel-preview OUTPUT_DIR [--fire N,N,...]
//
// --fire toggles the given recalls (zero-based) on the console first, so that
// the renders show active recalls too. Run it inside scripts/in-netns.sh.

#include "link/LpNet.h"
#include "ui/LivePanelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>

namespace
{
constexpr int connectTimeoutMs = 30000;

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

juce::Component* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;

    return nullptr;
}

bool writeSnapshot (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "corvel-preview: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    std::printf ("wrote %s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return true;
}

// Opens an overlay with the given panel button, snapshots the panel, and closes it again.
bool writeOverlaySnapshot (LivePanelComponent& panel, const juce::String& opener, const juce::File& file)
{
    const auto childrenBefore = panel.getNumChildComponents();
    panel.buttonClicked (dynamic_cast<juce::Button*> (findChild (panel, opener)));

    if (panel.getNumChildComponents() != childrenBefore + 1)
    {
        std::fprintf (stderr, "corvel-preview: %s opened nothing\n", opener.toRawUTF8());
        return false;
    }

    const auto ok = writeSnapshot (panel, file);
    panel.postCommandMessage (666);
    pumpUntil ([&]
        { return panel.getNumChildComponents() == childrenBefore; },
        5000);
    return ok;
}

int run (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::fprintf (stderr, "usage: corvel-preview OUTPUT_DIR [--fire N,N,...]\n");
        return 2;
    }

    const auto outputDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    if (! outputDir.createDirectory())
    {
        std::fprintf (stderr, "corvel-preview: cannot create %s\n", outputDir.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::Array<int> toFire;

    if (const auto fireIndex = args.indexOf ("--fire"); fireIndex >= 0)
        for (const auto& n : juce::StringArray::fromTokens (args[fireIndex + 1], ",", {}))
            toFire.add (n.getIntValue());

    LpNet net;

    if (! pumpUntil ([&]
            { return net.isConnected(); },
            connectTimeoutMs))
    {
        std::fprintf (stderr, "corvel-preview: no console found within %d s\n", connectTimeoutMs / 1000);
        return 1;
    }

    for (auto recall : toFire)
        net.doRecall (recall);

    LivePanelComponent panel (&net);
    auto* connectLabel = dynamic_cast<juce::Label*> (findChild (panel, "connect label"));

    // The first tick after construction notices the connection and reads the console.
    if (connectLabel == nullptr || ! pumpUntil ([&]
            { return connectLabel->getText() == "Connected"; },
            connectTimeoutMs))
    {
        std::fprintf (stderr, "corvel-preview: the panel never showed the connection\n");
        return 1;
    }

    bool ok = true;

    panel.setSize (320, 480);
    ok = writeSnapshot (panel, outputDir.getChildFile ("panel-portrait.png")) && ok;
    ok = writeOverlaySnapshot (panel, "page button", outputDir.getChildFile ("page-picker.png")) && ok;
    ok = writeOverlaySnapshot (panel, "info button", outputDir.getChildFile ("about.png")) && ok;

    panel.setSize (480, 320);
    ok = writeSnapshot (panel, outputDir.getChildFile ("panel-landscape.png")) && ok;

    panel.setSize (1024, 768);
    ok = writeSnapshot (panel, outputDir.getChildFile ("panel-wide.png")) && ok;

    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    return run (args);
}
