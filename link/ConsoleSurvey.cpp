/*
 * Repeats ConsoleSearch::survey() on one thread, which starts at the first activation and then
 * sleeps rather than ends while inactive.
 */
#include "ConsoleSurvey.h"

#include "ConsoleSearch.h"

ConsoleSurvey::ConsoleSurvey (ConsoleRoster& consoleRoster)
    : juce::Thread ("LP Net Survey"),
      roster (consoleRoster)
{
}

ConsoleSurvey::~ConsoleSurvey()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void ConsoleSurvey::setActive (bool shouldPoll)
{
    // Stored before the wake-up, so the woken loop reads the new value; a notify during a survey
    // cuts the next wait short.
    active = shouldPoll;

    if (! shouldPoll)
        return;

    if (isThreadRunning())
        notify();
    else
        startThread();
}

void ConsoleSurvey::run()
{
    while (! threadShouldExit())
    {
        if (! active)
        {
            wait (-1);
            continue;
        }

        ConsoleSearch::survey ([this]
            { return threadShouldExit(); },
            &roster);

        wait (intervalMs);
    }
}
