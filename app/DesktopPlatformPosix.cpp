#include "DesktopPlatform.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

namespace
{
// ":0", "unix:0.1" and ":0.0" are one display; "host:10" (ssh -X) another.
std::string displayKey (const std::string& name)
{
    const auto colon = name.rfind (':');

    if (colon == std::string::npos)
        return name;

    auto host = name.substr (0, colon);
    auto number = name.substr (colon + 1);
    number = number.substr (0, number.find ('.'));

    if (host == "unix" || host == "localhost")
        host.clear();

    return host + ":" + number;
}

// A file name of safe characters alone.
std::string fileNameOf (const std::string& text)
{
    std::string name;

    for (const auto c : text)
        name += (std::isalnum ((unsigned char) c) || c == '.' || c == '-') ? c : '_';

    return name;
}

// The user's runtime folder when the session has one (private to the user,
// emptied at logout), else the shared temporary folder with the user's id
// in the name.
std::string lockPath (const std::string& key)
{
    const auto file = "corvel-" + fileNameOf (key) + ".lock";

    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        struct stat folder
        {
        };

        if (::stat (runtime, &folder) == 0 && S_ISDIR (folder.st_mode) && folder.st_uid == ::getuid())
            return std::string (runtime) + "/" + file;
    }

    return "/tmp/corvel-" + std::to_string (::getuid()) + "-" + fileNameOf (key) + ".lock";
}
} // namespace

struct DesktopPlatform::InstanceLock::Native
{
    int descriptor = -1;
};

DesktopPlatform::InstanceLock::InstanceLock (Holder holder)
    : native (std::make_unique<Native>())
{
    // A display's key always holds a colon, so no display's lock is the server's.
    std::string key = "serve";
    scope = "this user";

    if (holder == Holder::window)
    {
        const char* name = std::getenv ("DISPLAY");
        key = displayKey (name != nullptr ? name : "");
        scope = "display " + key;
    }

    // No symbolic link is followed, and a file that is not the user's own is not used.
    const auto descriptor = ::open (lockPath (key).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return;

    struct stat file
    {
    };

    if (::fstat (descriptor, &file) != 0 || ! S_ISREG (file.st_mode) || file.st_uid != ::getuid())
    {
        ::close (descriptor);
        return;
    }

    // The system lets the lock go when the process ends, however it ends.
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;

    if (::fcntl (descriptor, F_SETLK, &whole) != 0)
    {
        heldElsewhere = errno == EACCES || errno == EAGAIN;
        ::close (descriptor);
        return;
    }

    native->descriptor = descriptor;
}

DesktopPlatform::InstanceLock::~InstanceLock()
{
    if (native->descriptor >= 0)
        ::close (native->descriptor);
}
