#pragma once

#include "ConsoleRoster.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    Polls every local interface every intervalMs on a thread of its own while
    it is active, recording in a roster every console that answers. For a list
    of consoles on screen, which should show them while the link is connected
    and its search is not polling. Never polls while inactive.
*/
class ConsoleSurvey final : private juce::Thread
{
public:
    /** Time from the end of one survey to the start of the next. */
    static constexpr int intervalMs = 3000;

    explicit ConsoleSurvey (ConsoleRoster& roster);

    /** Stops the thread, waiting for a survey under way to notice. */
    ~ConsoleSurvey() override;

    /** Never waits: turned on it polls at once; turned off it ends after the survey under way. */
    void setActive (bool shouldPoll);

    bool isActive() const noexcept { return active; }

private:
    void run() override;

    ConsoleRoster& roster;
    std::atomic<bool> active { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleSurvey)
};
