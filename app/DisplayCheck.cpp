/*
 * Tests the display that DISPLAY names by opening and closing a connection to it, and returns the
 * reason as text when that fails or the variable is unset or empty.
 */
#include "DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace DisplayCheck
{
std::string findProblem()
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
} // namespace DisplayCheck
