#pragma once

#include <memory>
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

    /**
        The lock that lets one Corvel run per user and display (on Windows,
        per user and session), held from construction to destruction. A lock
        that cannot be made (an unwritable folder, a lock file of another
        user's) lets this Corvel run: a second window is better than none.
    */
    class InstanceLock final
    {
    public:
        InstanceLock();
        ~InstanceLock();

        /** True when another Corvel of this user holds the lock for this display. */
        bool isHeldElsewhere() const noexcept { return heldElsewhere; }

        /** Where the lock holds, for messages: "display :0", "this session". */
        const std::string& getScope() const noexcept { return scope; }

    private:
        struct Native;
        std::unique_ptr<Native> native;
        bool heldElsewhere = false;
        std::string scope;

        InstanceLock (const InstanceLock&) = delete;
        InstanceLock& operator= (const InstanceLock&) = delete;
    };
};
