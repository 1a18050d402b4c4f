#include "NewProjectApplication.h"

// The framework creates the application object through this hook.
static juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new NewProjectApplication();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplication::main (argc, const_cast<const char**> (argv));
}
