// corvel-bare-window: the least a JUCE window costs on this machine, built
// against the same JUCE as Corvel. make bench measures it beside the idle,
// connected Corvel: one empty DocumentWindow of Corvel's size with the
// framework's title bar, nothing else.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** An application whose only content is one empty window. */
class BareWindowApplication final : public juce::JUCEApplication
{
public:
    BareWindowApplication() = default;

    const juce::String getApplicationName() override { return "Bare JUCE window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(),
            juce::Colours::black,
            juce::DocumentWindow::allButtons,
            true);
        window->setResizable (true, false);
        window->centreWithSize (320, 480);
        window->setVisible (true);
    }

    void shutdown() override { window = nullptr; }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BareWindowApplication)
};

static juce::JUCEApplicationBase* createBareWindowApplication()
{
    return new BareWindowApplication();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createBareWindowApplication;
    return juce::JUCEApplication::main (argc, const_cast<const char**> (argv));
}
