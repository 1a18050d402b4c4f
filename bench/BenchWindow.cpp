// corvel-bench-window: the window-driving figures of scripts/bench.sh, on the
// X server named by DISPLAY, with the panel's geometry from its layout (what a
// script needs of any window is corvel-window's, testing/window).
//
// corvel-bench-window --help lists the modes; each prints its figures on
// standard output, one line per sample, and its doubts on standard error.
//
// Exits non-zero with a message when the display or the window is missing.

#include "StampedLog.h"
#include "network/TcpTable.h"
#include "ui/PagePickerComponent.h"
#include "window/WindowDriver.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int watchTimeoutMs = 20000; // the longest wait for a picker, a frame or a tile; the help says it too
constexpr int settleMs = 300;
// Often enough to time a paint, seldom enough to leave the X server to Corvel.
constexpr int probePollMs = 2;

int fail (const std::string& why)
{
    std::cerr << "corvel-bench-window: " << why << std::endl;
    return 1;
}

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// True while some IPv4 TCP socket of this network namespace is in the state.
bool anySocketIn (TcpTable::State state)
{
    const auto sockets = TcpTable::read();
    return std::any_of (sockets.begin(), sockets.end(), [state] (const auto& socket)
        { return socket.state == state; });
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const auto start = Clock::now();

    while (! condition())
    {
        if (msSince (start) > timeoutMs)
            return false;

        sleepMs (pollMs);
    }

    return true;
}

// Waits until an area of the screen has looked the same for a while; its look then.
std::optional<std::uint64_t> settledLook (const WindowDriver& driver, juce::Rectangle<int> area, int timeoutMs)
{
    auto look = driver.areaHash (area);
    int same = 0;

    if (! waitFor ([&]
            {
                const auto now = driver.areaHash (area);
                same = now == look ? same + 1 : 0;
                look = now;
                return same >= 10; },
            timeoutMs,
            50))
        return std::nullopt;

    return look;
}

//==============================================================================
// The page picker over the panel: whether it is on the screen, told by points
// inside page buttons that are never the current page nor under the pointer,
// away from their labels. The buttons are opaque, so once the picker is drawn
// these pixels show its button colour whatever lies beneath.
struct PagePicker
{
    PagePicker (WindowDriver& d, const PanelGeometry& panel)
        : driver (d),
          pageButton (panel.element (LivePanelLayout::pageButton).getCentre()),
          closeCell (panel.pageCell (0).getCentre())
    {
        for (const auto index : { PagePickerComponent::numPages / 2 - 1, PagePickerComponent::numPages - 1 })
        {
            const auto cell = panel.pageCell (index);
            probes.push_back ({ cell.getX() + cell.getWidth() / 6, cell.getCentreY() });
        }
    }

    std::vector<std::uint32_t> readProbes() const
    {
        std::vector<std::uint32_t> colours;

        for (const auto& p : probes)
            colours.push_back (driver.pixelAt (p));

        return colours;
    }

    // The colours of an open picker, from one opening that is not timed: what
    // the probes show once they changed and then held still a while.
    bool learnOpenLook()
    {
        const auto closedLook = readProbes();
        driver.quickClick (pageButton);
        openLook = closedLook;
        int steadyReads = 0;

        return waitFor ([&]
            {
                const auto now = readProbes();
                steadyReads = now != closedLook && now == openLook ? steadyReads + 1 : 0;
                openLook = now;
                return steadyReads >= 5; },
            watchTimeoutMs,
            50);
    }

    bool isShown() const { return readProbes() == openLook; }

    // Milliseconds until the picker is on the screen, or nothing after the watch time-out.
    std::optional<double> waitShown (Clock::time_point clicked) const
    {
        if (! waitFor ([this]
                { return isShown(); },
                watchTimeoutMs,
                probePollMs))
            return std::nullopt;

        return msSince (clicked);
    }

    // A person's click on page 1.
    bool close()
    {
        constexpr int closeWaitMs = 5000;

        // Clicks are lost while the window is held, so a few tries, each given a while.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const auto closing = Clock::now();
            driver.click (closeCell);

            if (waitFor ([this]
                    { return ! isShown(); },
                    closeWaitMs,
                    5))
            {
                // For the log: a slow close delays the next click, never its figure.
                std::cerr << "picker closed " << msSince (closing) << " ms after choosing page 1" << std::endl;
                sleepMs (settleMs);
                return true;
            }
        }

        return false;
    }

    bool closeIfShown() { return ! isShown() || close(); }

    WindowDriver& driver;
    juce::Point<int> pageButton, closeCell;
    std::vector<juce::Point<int>> probes;
    std::vector<std::uint32_t> openLook;
};

//==============================================================================
// The console's query frames as its stamped log shows them: a round is in
// flight at a moment when a query read before it has its reply still due (the
// console sends each reply replyDelayMs after its query arrived).
struct QueryTimes
{
    QueryTimes (const std::string& path, int delayMs)
        : log (path), replyDelay (delayMs / 1000.0) {}

    void read()
    {
        for (const auto& line : log.readNew())
        {
            const bool frame = line.text.find ("\"event\":\"frame\"") != std::string::npos;

            if (frame && (line.text.find ("\"command\":\"pageQuery\"") != std::string::npos || line.text.find ("\"command\":\"recallQuery\"") != std::string::npos))
                queries.push_back (line.time);

            if (frame && line.text.find ("\"command\":\"recall\"") != std::string::npos)
                recallCommands.push_back (line.time);
        }
    }

    bool repliesDueAt (double moment)
    {
        read();

        for (auto q = queries.rbegin(); q != queries.rend(); ++q)
            if (*q <= moment)
                return moment < *q + replyDelay;

        return false;
    }

    StampedLog log;
    double replyDelay;
    std::vector<double> queries, recallCommands;
};

// Sleeps a random while, so actions land at any point of the panel's round cycle.
struct Jitter
{
    int operator() (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }

    std::mt19937 random { std::random_device {}() };
};

void printSample (std::optional<double> ms, bool repliesDue)
{
    if (ms)
        std::printf ("%.2f %s\n", *ms, repliesDue ? "due" : "none-due");
    else
        std::printf ("lost %s\n", repliesDue ? "due" : "none-due");

    std::fflush (stdout);
}

//==============================================================================
int clickToPaint (WindowDriver& driver, const PanelGeometry& panel, int count, std::optional<TcpTable::State> tcpState)
{
    PagePicker picker (driver, panel);
    Jitter jitter;

    if (! picker.learnOpenLook())
        return fail ("the page picker did not open");

    int redone = 0;

    for (int i = 0; i < count; ++i)
    {
        if (! picker.closeIfShown())
            return fail ("the page picker did not close");

        // Clicks land at a random point of an attempt or a refresh, not its start.
        for (;;)
        {
            if (tcpState && ! waitFor ([&]
                    { return anySocketIn (*tcpState); },
                    watchTimeoutMs,
                    2))
                return fail ("no TCP socket in state " + std::to_string ((int) *tcpState));

            sleepMs (jitter (0, 400));

            // A click lost earlier may still open a picker late: close it, it is not this click's.
            if (picker.isShown())
            {
                if (! picker.close())
                    return fail ("the page picker did not close");

                continue;
            }

            if (! tcpState || anySocketIn (*tcpState))
                break;
        }

        // Timed from the release, where a button acts, as a person clicks.
        driver.click (picker.pageButton);
        const auto clicked = Clock::now();

        // On the screen already at the release, the picker came from a lost
        // click: this one cannot be timed, so it is done again.
        if (picker.isShown() && redone++ < count)
        {
            std::cerr << "a late picker was on the screen at the release; the click is done again" << std::endl;
            --i;
            continue;
        }

        if (const auto ms = picker.waitShown (clicked))
            std::printf ("%.1f\n", *ms);
        else
            std::printf ("lost\n");

        std::fflush (stdout);
        sleepMs (settleMs);
    }

    return picker.closeIfShown() ? 0 : fail ("the page picker did not close");
}

// The bank (function) button sends a round at once, or as soon as the one in
// flight is in; a click or press a moment later meets its replies still due
// (when the console delays them). A quick click: a held one would let them in.
void startRound (WindowDriver& driver, const PanelGeometry& panel, Jitter& jitter)
{
    driver.quickClick (panel.element (LivePanelLayout::functionButton).getCentre());
    sleepMs (jitter (2, 20));
}

int roundClicks (WindowDriver& driver, const PanelGeometry& panel, int count, const std::string& logPath, int delayMs)
{
    PagePicker picker (driver, panel);
    QueryTimes queries (logPath, delayMs);
    Jitter jitter;

    if (! queries.log.isOpen())
        return fail ("cannot read " + logPath);

    if (! picker.learnOpenLook())
        return fail ("the page picker did not open");

    for (int i = 0; i < count; ++i)
    {
        if (! picker.closeIfShown())
            return fail ("the page picker did not close");

        sleepMs (jitter (0, 500));
        startRound (driver, panel, jitter);

        // Quick, as the bank click was: the button acts at once, on its release.
        driver.quickClick (picker.pageButton);
        const auto clicked = Clock::now();
        const auto clickedAt = StampedLog::now();
        const auto ms = picker.waitShown (clicked);

        // The log is read after the paint, so reading it never delays it.
        printSample (ms, queries.repliesDueAt (clickedAt));
        sleepMs (settleMs);
    }

    return picker.closeIfShown() ? 0 : fail ("the page picker did not close");
}

int roundPresses (WindowDriver& driver, const PanelGeometry& panel, int count, const std::string& logPath, int delayMs)
{
    constexpr int tileCell = 5;
    QueryTimes queries (logPath, delayMs);
    Jitter jitter;

    if (! queries.log.isOpen())
        return fail ("cannot read " + logPath);

    for (int i = 0; i < count; ++i)
    {
        sleepMs (jitter (0, 500));
        startRound (driver, panel, jitter);
        driver.moveTo (panel.recallButton (tileCell).getCentre());

        // A tile acts as the mouse button goes down.
        queries.read();
        const auto before = queries.recallCommands.size();
        driver.pressButton();
        const auto pressedAt = StampedLog::now();
        std::optional<double> ms;

        if (waitFor ([&]
                { queries.read(); return queries.recallCommands.size() > before; },
                watchTimeoutMs,
                1))
            ms = (queries.recallCommands[before] - pressedAt) * 1000.0;

        driver.releaseButton();
        printSample (ms, queries.repliesDueAt (pressedAt));
        sleepMs (settleMs);
    }

    return 0;
}

//==============================================================================
// The two looks of a recall tile, off and on, told apart by the pixels where
// they differ most. Not by an exact match: the same look drawn again may
// differ in a pixel or two, as the area painted with it differs.
struct TileLooks
{
    // The pixels (x, y) where off and on differ by more than this (sum over the channels).
    static constexpr int clearDifference = 150;

    static int difference (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }

    bool learn (const juce::Image& offImage, const juce::Image& onImage)
    {
        off = offImage;
        on = onImage;

        for (int y = 0; y < off.getHeight(); ++y)
            for (int x = 0; x < off.getWidth(); ++x)
                if (difference (off.getPixelAt (x, y), on.getPixelAt (x, y)) > clearDifference)
                    telling.push_back ({ x, y });

        return telling.size() >= 20;
    }

    // True when at least 95 % of the telling pixels are nearer this look than the other.
    bool shows (const juce::Image& now, bool active) const
    {
        const auto& look = active ? on : off;
        const auto& other = active ? off : on;
        size_t near = 0;

        for (const auto& p : telling)
        {
            const auto colour = now.getPixelAt (p.x, p.y);
            near += difference (colour, look.getPixelAt (p.x, p.y)) < difference (colour, other.getPixelAt (p.x, p.y)) ? 1 : 0;
        }

        return near * 20 >= telling.size() * 19;
    }

    juce::Image off, on;
    std::vector<juce::Point<int>> telling;
};

// From a line written to the console's desk until the tile it changes looks
// so on the screen. Recall 3 shows on grid cell 3 in the first bank of the
// portrait or landscape layout, and on cell 3 in the wide one.
int mirrorLag (WindowDriver& driver, const PanelGeometry& panel, int count, const std::string& deskPath)
{
    constexpr int recall = 3;
    constexpr int learnTimeoutMs = 5000; // over four rounds of a panel that mirrors the console
    const auto tile = panel.recallButton (recall);
    const int desk = ::open (deskPath.c_str(), O_WRONLY | O_CLOEXEC);

    if (desk < 0)
        return fail ("cannot write to " + deskPath);

    const auto play = [desk] (bool on)
    {
        // The desk counts recalls from 1, as the window does.
        const auto line = std::string (on ? "on " : "off ") + std::to_string (recall + 1) + "\n";
        return ::write (desk, line.data(), line.size()) == (ssize_t) line.size();
    };

    const auto finish = [desk] (int status)
    {
        ::close (desk);
        return status;
    };

    // Off the buttons, so no hover look changes the tile.
    driver.moveTo (panel.getPanelBounds().getTopLeft() + juce::Point<int> (2, 2));

    // The tile's two looks: off first, then on.
    const auto offLook = play (false) ? settledLook (driver, tile, watchTimeoutMs) : std::nullopt;

    if (! offLook)
        return finish (fail ("the tile never held still"));

    const auto offImage = driver.grab (tile);
    TileLooks looks;

    if (! play (true))
        return finish (fail ("the console's desk is gone"));

    const bool changed = waitFor ([&]
        { return driver.areaHash (tile) != *offLook; },
        learnTimeoutMs,
        probePollMs);

    if (! changed || ! settledLook (driver, tile, watchTimeoutMs) || ! looks.learn (offImage, driver.grab (tile)))
    {
        // A panel that reads the console only when asked never shows a desk change.
        std::cerr << "the tile did not change within " << learnTimeoutMs << " ms of a desk line" << std::endl;

        for (int i = 0; i < count; ++i)
            std::printf ("lost\n");

        return finish (0);
    }

    Jitter jitter;
    bool on = true;

    for (int i = 0; i < count; ++i)
    {
        sleepMs (jitter (0, 1000));
        on = ! on;

        if (! play (on))
            return finish (fail ("the console's desk is gone"));

        const auto written = Clock::now();

        if (waitFor ([&]
                { return looks.shows (driver.grab (tile), on); },
                watchTimeoutMs,
                probePollMs))
            std::printf ("%.1f\n", msSince (written));
        else
            std::printf ("lost\n");

        std::fflush (stdout);
    }

    return finish (0);
}

//==============================================================================
int banks (WindowDriver& driver, const PanelGeometry& panel, int count, int gapMs)
{
    const auto button = panel.element (LivePanelLayout::functionButton).getCentre();
    driver.moveTo (button);

    for (int i = 0; i < count; ++i)
    {
        driver.quickClick (button);
        sleepMs (gapMs);
    }

    return 0;
}

// Sizes the window for a layout, at its place; waits until the panel is drawn so.
int resize (WindowDriver& driver, const PanelGeometry& panel, const std::string& layout)
{
    const auto now = panel.getPanelBounds();
    const auto size = layout == "wide" ? juce::Point<int> (1200, 800) : juce::Point<int> (320, 450);
    const auto window = PanelGeometry::windowForPanel (now.withSize (size.x, size.y));

    if (! driver.setGeometry (window))
        return fail ("the window did not take " + window.toString().toStdString());

    const auto drawn = driver.getPanel();
    return drawn && settledLook (driver, drawn->getPanelBounds(), watchTimeoutMs) ? 0 : fail ("the panel was never drawn at its new size");
}
} // namespace

int main (int argc, char** argv)
{
    CLI::App app { "The window-driving part of scripts/bench.sh, on the X server named by DISPLAY. Each mode "
                   "prints one line per sample on standard output: milliseconds, or \"lost\" after 20 s.",
        "corvel-bench-window" };
    app.require_subcommand (1);

    int count = 0, gapMs = 0, delayMs = 0;
    std::string state, logPath, deskPath, layout;

    auto* banksMode = app.add_subcommand ("banks", "clicks the function button (the bank change) COUNT times, GAP_MS apart");
    banksMode->add_option ("COUNT", count)->required();
    banksMode->add_option ("GAP_MS", gapMs)->required();

    auto* clicks = app.add_subcommand ("click-to-paint", "opens the page picker COUNT times: from a click (its release) on the page "
                                                         "button until the picker's buttons are on the screen; closes it each time by "
                                                         "choosing page 1. With a TCP state, each click waits until a socket here is "
                                                         "in it (a connect attempt under way, or a connection standing)");
    clicks->add_option ("COUNT", count)->required();
    clicks->add_option ("STATE", state)->check (CLI::IsMember ({ "syn-sent", "established" }));

    const auto addRoundOptions = [&] (CLI::App* mode)
    {
        mode->add_option ("COUNT", count)->required();
        mode->add_option ("LOG", logPath, "the console's output, as corvel-bench stamp writes it")->required();
        mode->add_option ("DELAY_MS", delayMs, "the console's --reply-delay")->required();
    };

    auto* roundClicksMode = app.add_subcommand ("round-clicks", "COUNT times: a quick click on the bank button, which starts a round, "
                                                                "then 2-20 ms later one on the page button, timed until the picker is on "
                                                                "the screen. Each line adds whether replies were due at the click");
    addRoundOptions (roundClicksMode);

    auto* roundPressesMode = app.add_subcommand ("round-presses", "COUNT times: a quick click on the bank button, then 2-20 ms later a "
                                                                  "press on a recall tile, timed until the console read its command "
                                                                  "frame (its event line). Each line adds whether replies were due at the press");
    addRoundOptions (roundPressesMode);

    auto* mirror = app.add_subcommand ("mirror-lag", "COUNT times, at random moments: puts recall 4 (as the window counts) on or off by a line to the console's "
                                                     "desk, timed until its tile looks so on the screen. Corvel in its first bank");
    mirror->add_option ("COUNT", count)->required();
    mirror->add_option ("DESK", deskPath, "the console's standard input (a named pipe)")->required();

    auto* resizeMode = app.add_subcommand ("resize", "sizes the window for the panel's portrait (320 x 450) or wide (1200 x 800) layout");
    resizeMode->add_option ("LAYOUT", layout)->required()->check (CLI::IsMember ({ "portrait", "wide" }));

    CLI11_PARSE (app, argc, argv);

    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr)
        return fail ("DISPLAY is not set");

    WindowDriver driver (display);

    if (! driver.isConnected())
        return fail (std::string ("cannot connect to ") + display);

    if (! driver.waitForWindow())
        return fail ("no mapped Corvel window");

    const auto mode = app.get_subcommands().front()->get_name();

    const auto panel = driver.getPanel();

    if (! panel)
        return fail ("the Corvel window has gone");

    if (mode == "banks")
        return banks (driver, *panel, count, gapMs);

    if (mode == "click-to-paint")
    {
        std::optional<TcpTable::State> tcpState;

        if (! state.empty())
            tcpState = state == "syn-sent" ? TcpTable::synSent : TcpTable::established;

        return clickToPaint (driver, *panel, count, tcpState);
    }

    if (mode == "round-clicks")
        return roundClicks (driver, *panel, count, logPath, delayMs);

    if (mode == "round-presses")
        return roundPresses (driver, *panel, count, logPath, delayMs);

    if (mode == "mirror-lag")
        return mirrorLag (driver, *panel, count, deskPath);

    return resize (driver, *panel, layout);
}
