#pragma once

#include <functional>
#include <string>
#include <vector>

/**
    What the application needs to know of the desktop system it runs on, the
    one place in app/ that does: DesktopPlatformPosix.cpp (an X11 desktop) or
    DesktopPlatformWindows.cpp. Everything here may be called before the
    window system starts.

    Never instantiated; everything here is static.
*/
class DesktopPlatform final
{
public:
    DesktopPlatform() = delete;

    /** The command line as UTF-8, the program's name first. */
    static std::vector<std::string> getArguments (int argc, char* argv[]);

    /**
        Lets what the program prints reach the terminal that started it. A
        windowed Windows program has none of its own: it attaches to its
        parent's console unless its output is already redirected. Nothing to do
        elsewhere.
    */
    static void attachToStartingTerminal();

    /**
        Calls onInterrupt, on a thread of its own, each time the user ends a run
        from its terminal: Ctrl+C or a request to terminate, and on Windows
        Ctrl+Break or closing the console too (which then waits, a few
        seconds at most, for interruptHandled()). Call it before any other
        thread starts: on POSIX systems the signals are blocked in every thread
        started after it and taken by the one that waits for them.
    */
    static void catchInterrupts (std::function<void()> onInterrupt);

    /** The run that catchInterrupts() ended has cleaned up. */
    static void interruptHandled();

    /** Why no desktop can be reached (naming the display), or an empty string when one can. */
    static std::string findDisplayProblem();

    /**
        False where closing a window that has the framework's drop shadow hangs
        the process (Wine, whose DestroyWindow of the shadow windows never
        returns): such windows are made without the shadow.
    */
    static bool canCloseShadowedWindows();

    /** Runs the JUCE application that juce::JUCEApplicationBase::createInstance makes, until it quits. */
    static int runApplication (int argc, char* argv[]);
};
