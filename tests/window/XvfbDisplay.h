#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool, Status...) break other headers.
struct _XDisplay;

/**
    A private X server (Xvfb, 1600 x 1200, no TCP) for tests that drive the real
    Corvel window, with what they need of Xlib: finding a mapped top-level
    window by its title and reading back the pixels it shows.

    start() picks the first free display from :90 on and waits until the
    server answers; the destructor closes the connection and stops the server.
    Children started after start() find the server through getName() (set it
    as DISPLAY).
*/
class XvfbDisplay final
{
public:
    /** An X window id. */
    using WindowId = unsigned long;

    XvfbDisplay() = default;
    ~XvfbDisplay();

    /** Starts the server; false (see getError()) if none came up. */
    bool start();

    const std::string& getError() const { return error; }

    /** The display name, ":N". */
    const std::string& getName() const { return name; }

    /** A mapped top-level window with exactly this title, if there is one now. */
    std::optional<WindowId> findWindow (const std::string& title);

    /** The window's pixels as 0xRRGGBB, row by row; empty if it cannot be read. */
    std::vector<std::uint32_t> grab (WindowId window);

private:
    std::string name, error;
    pid_t pid = -1;
    _XDisplay* display = nullptr;

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;
};
