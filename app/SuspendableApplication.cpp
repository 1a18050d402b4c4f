#include "SuspendableApplication.h"

SuspendableApplication* SuspendableApplication::getRunningInstance() noexcept
{
    return dynamic_cast<SuspendableApplication*> (juce::JUCEApplicationBase::getInstance());
}

void SuspendableApplication::appWillSuspend()
{
    if (auto* app = getRunningInstance())
        app->suspendApp();
}

void SuspendableApplication::appWillResume()
{
    if (auto* app = getRunningInstance())
        app->resumeApp();
}

void SuspendableApplication::suspended()
{
    resumeNotices.suspended();
    appWillSuspend();
}

void SuspendableApplication::resumed()
{
    if (resumeNotices.resumed (juce::Time::getMillisecondCounter()))
        appWillResume();
}
