/*
 * Brings up an Xvfb process and counts it as ready only after two proofs: the server reports its
 * display number through a pipe, and an Xlib client then manages to connect. start() looks for an
 * unclaimed display number and hands it to startOn(), which launches the server and does both
 * checks. One deadline covers all attempts, so a slow failure leaves less time for the next
 * number.
 */
#include "XvfbServer.h"

#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait without limit", so a deadline
// already passed must not come out negative.
int millisecondsUntil (Clock::time_point deadline)
{
    return (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count());
}

bool takesConnections (const std::string& display)
{
    if (auto* d = XOpenDisplay (display.c_str()))
    {
        XCloseDisplay (d);
        return true;
    }

    return false;
}
} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start (const std::string& logPath, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    // Display :0 and its neighbours belong to desktops, and a JUCE program with
    // no DISPLAY tries :0; the files below are shared by every namespace.
    for (int n = firstDisplay; n <= lastDisplay && Clock::now() < deadline; ++n)
    {
        const auto lock = "/tmp/.X" + std::to_string (n) + "-lock";
        const auto socket = "/tmp/.X11-unix/X" + std::to_string (n);

        // Either file marks the number as taken. Another server can still claim it after this
        // look; startOn() then fails and the loop goes on.
        if (::access (lock.c_str(), F_OK) == 0 || ::access (socket.c_str(), F_OK) == 0)
            continue;

        if (startOn (n, logPath, deadline))
            return true;
    }

    if (error.empty())
        error = "no free display from :" + std::to_string (firstDisplay) + " to :" + std::to_string (lastDisplay);

    return false;
}

bool XvfbServer::startOn (int display, const std::string& logPath, std::chrono::steady_clock::time_point deadline)
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        error = std::string ("pipe failed: ") + std::strerror (errno);
        return false;
    }

    // Xvfb writes the display number to -displayfd once it listens, and ends
    // at once when another server won the display. Without -noreset it resets
    // when its last client leaves, refusing connections meanwhile: the probe
    // below would be that client.
    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    // Our copy of the write end is closed right after this call, so that read() sees end of file
    // if Xvfb exits without reporting.
    const bool started = server.start ({ "/usr/bin/Xvfb", ":" + std::to_string (display), "-displayfd", std::to_string (fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset" },
        {},
        logPath,
        { fds[1] });
    ::close (fds[1]);

    if (! started)
    {
        ::close (fds[0]);
        error = "could not start Xvfb: " + server.getError();
        return false;
    }

    std::string number;

    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };

        if (::poll (&p, 1, millisecondsUntil (deadline)) <= 0)
            break;

        char c;
        const auto got = ::read (fds[0], &c, 1);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0 || c == '\n')
            break;

        number += c;
    }

    ::close (fds[0]);

    // A timeout, a read error or an early exit leaves the text empty or cut short, so this one
    // comparison catches them all: for display 90 only "90" passes.
    if (number != std::to_string (display))
    {
        error = "Xvfb did not come up on :" + std::to_string (display) + " (see " + logPath + ")";
        server.stop();
        return false;
    }

    displayName = ":" + number;

    while (! takesConnections (displayName))
    {
        if (Clock::now() >= deadline || ! server.isRunning())
        {
            error = "Xvfb on " + displayName + " takes no connections (see " + logPath + ")";
            server.stop();
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    // Drops the message left by a display number that failed earlier in the same search.
    error.clear();
    return true;
}

void XvfbServer::stop()
{
    server.stop();
}
