/*
 * Runs an Xvfb server as a child process, connects to it through Xlib and reads windows off its
 * screen. start() comes first, as it makes the connection the other methods use; without one,
 * findWindow() returns nullopt and grab() an empty vector. The error handler that start() installs
 * applies to the whole process and lets failed X requests show up as return values.
 */
#include "XvfbDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Ignores X errors (a window that vanished between listing and reading);
// Xlib's default handler would end the test process.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

bool exists (const std::string& path)
{
    struct stat st;
    return ::stat (path.c_str(), &st) == 0;
}

// WNOHANG makes waitpid return 0 at once while the child runs; true means it has ended and been
// reaped.
bool hasExited (pid_t pid)
{
    int status = 0;
    return ::waitpid (pid, &status, WNOHANG) == pid;
}
} // namespace

XvfbDisplay::~XvfbDisplay()
{
    // Closed while the server still runs, because Xlib ends the process when it finds its
    // connection broken.
    if (display != nullptr)
        XCloseDisplay (display);

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}

bool XvfbDisplay::start()
{
    XSetErrorHandler (ignoreXErrors);

    for (int n = 90; n < 200; ++n)
    {
        const auto candidate = ":" + std::to_string (n);

        // A socket or lock file marks the number as taken, even if its server is gone.
        if (exists ("/tmp/.X11-unix/X" + std::to_string (n)) || exists ("/tmp/.X" + std::to_string (n) + "-lock"))
            continue;

        std::vector<std::string> args { "Xvfb", candidate, "-screen", "0", "1600x1200x24", "-nolisten", "tcp" };
        // argv points into the strings of args, which must stay unchanged until the spawn.
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        if (::posix_spawnp (&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0)
        {
            error = "cannot run Xvfb (scripts/install-deps.sh installs it)";
            // Keeps the destructor from signalling a process that was never started.
            pid = -1;
            return false;
        }

        // A server that lost the race for this display ends soon; try the next one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (std::chrono::steady_clock::now() < deadline && ! hasExited (pid))
        {
            // Stays null until the server accepts connections, hence the retry every 50 ms.
            if ((display = XOpenDisplay (candidate.c_str())) != nullptr)
            {
                name = candidate;
                return true;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
    }

    error = "no Xvfb display could be started on :90 to :199";
    return false;
}

std::optional<XvfbDisplay::WindowId> XvfbDisplay::findWindow (const std::string& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (display == nullptr || XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return std::nullopt;

    // Only direct children of the root are searched, so a window put inside a window manager's
    // frame isn't found. The first viewable one whose whole title matches wins.
    std::optional<WindowId> found;

    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        XWindowAttributes attributes;
        XTextProperty windowName {};

        // The title as stored (JUCE stores UTF-8, which XFetchName refuses).
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && XGetWMName (display, children[i], &windowName) != 0 && windowName.value != nullptr)
        {
            if (title == std::string (reinterpret_cast<const char*> (windowName.value), windowName.nitems))
                found = children[i];

            XFree (windowName.value);
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

std::vector<std::uint32_t> XvfbDisplay::grab (WindowId window)
{
    XWindowAttributes attributes;

    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};

    // Gives null if the window is unmapped or has shrunk since its size was read.
    auto* image = XGetImage (display, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) attributes.width * (size_t) attributes.height);

    // Row by row, so pixel (x, y) lands at y * width + x. The mask keeps the 24 colour bits of the
    // screen's depth.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels.push_back ((std::uint32_t) XGetPixel (image, x, y) & 0xffffffu);

    XDestroyImage (image);
    return pixels;
}
