#pragma once

#include "ResumeNotices.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A JUCEApplication with two extra hooks for platforms that suspend
    applications: suspendApp() before the application is suspended and
    resumeApp() when it runs again.

    The platform reaches them through the static entry points appWillSuspend()
    and appWillResume(), which act on the running application object, if there
    is one. JUCE's own suspended() and resumed() callbacks (sent on mobile
    platforms and around system sleep on Windows) lead to the same entry
    points; nothing on Linux calls any of them. Of the resume notices that
    come for one wake (Windows sends two), only the first reaches
    appWillResume() (ResumeNotices); the entry points themselves pass every
    call on.
*/
class SuspendableApplication : public juce::JUCEApplication
{
public:
    SuspendableApplication() = default;
    ~SuspendableApplication() override = default;

    /** Called before the platform suspends the application. Does nothing by default. */
    virtual void suspendApp() {}

    /** Called when the platform resumes the application. Does nothing by default. */
    virtual void resumeApp() {}

    /** Calls suspendApp() on the running application, if there is one. */
    static void appWillSuspend();

    /** Calls resumeApp() on the running application, if there is one. */
    static void appWillResume();

    /** The platform's suspend notice: appWillSuspend(). */
    void suspended() override;

    /** The platform's resume notice: appWillResume(), unless it repeats the notice of the same wake. */
    void resumed() override;

private:
    static SuspendableApplication* getRunningInstance() noexcept;

    ResumeNotices resumeNotices;

    JUCE_DECLARE_NON_COPYABLE (SuspendableApplication)
};
