#include "DesktopPlatform.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

std::vector<std::string> DesktopPlatform::getArguments (int argc, char* argv[])
{
    return std::vector<std::string> (argv, argv + argc);
}

void DesktopPlatform::attachToStartingTerminal()
{
}

void DesktopPlatform::catchInterrupts (std::function<void()> onInterrupt)
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    // Lives until the process ends, asleep in sigwait.
    std::thread ([signals, onInterrupt = std::move (onInterrupt)]
        {
            for (;;)
            {
                int taken = 0;

                if (sigwait (&signals, &taken) == 0)
                    onInterrupt();
            } })
        .detach();
}

void DesktopPlatform::interruptHandled()
{
}

std::string DesktopPlatform::findDisplayProblem()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == '\0')
        return "no display: DISPLAY is not set (Corvel needs an X11 desktop session)";

    // A DISPLAY that is set does not prove that a server answers, so a connection is opened as a
    // test and closed again at once.
    auto* display = XOpenDisplay (name);

    if (display == nullptr)
        return std::string ("cannot open display \"") + name + "\" (is the X server running, and may this user use it?)";

    XCloseDisplay (display);
    return {};
}

bool DesktopPlatform::canCloseShadowedWindows()
{
    return true;
}

int DesktopPlatform::runApplication (int argc, char* argv[])
{
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
