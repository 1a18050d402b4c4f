#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary runs with the framework initialised, so components,
// timers and posted messages work without a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
