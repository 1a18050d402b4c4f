// The real Corvel window after a long idle spell: what changes must still be
// painted and reach the screen.

#include "XvfbDisplay.h"
#include "support/ConsoleProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Generous: a busy shared machine must not fail the test.
constexpr auto eventDeadline = std::chrono::seconds (30);

// Longer than the window keeps its unused back buffer (3 s): by then nothing
// in the window waits for a frame any more.
constexpr auto idleSpell = std::chrono::seconds (6);

bool waitUntil (const std::function<bool()>& condition, Clock::duration deadline = eventDeadline)
{
    const auto end = Clock::now() + deadline;

    while (! condition())
    {
        if (Clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return true;
}

/** Corvel on the given display, with a /var/tmp of its own where that is
    possible, so a Corvel running elsewhere on the machine cannot hold the
    single-instance lock.
*/
class CorvelProcess final
{
public:
    explicit CorvelProcess (const std::string& displayName)
    {
        ::setenv ("DISPLAY", displayName.c_str(), 1);
        const bool ownTmp = std::system ("unshare --mount true >/dev/null 2>&1") == 0;

        std::vector<std::string> args;

        if (ownTmp)
            args = { "unshare", "--mount", "--", "sh", "-c", "mount -t tmpfs tmpfs /var/tmp && exec \"$0\"", CORVEL_APP_PATH };
        else
            args = { CORVEL_APP_PATH };

        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        if (::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~CorvelProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;

    CorvelProcess (const CorvelProcess&) = delete;
    CorvelProcess& operator= (const CorvelProcess&) = delete;
};

bool isQueryForRecall (const juce::var& e, int recall)
{
    return e.getProperty ("event", {}).toString() == "query" && e.getProperty ("kind", {}).toString() == "recall"
           && (int) e.getProperty ("recall", -1) == recall;
}
} // namespace

// The connect label turns to "Searching..." when the console vanishes; if the
// window's frame timer stopped while idle and never started again, the label
// would change in the component but never on the screen.
TEST (IdleWindow, ChangeAfterLongIdleReachesTheScreen)
{
    XvfbDisplay x;
    ASSERT_TRUE (x.start()) << x.getError();

    ConsoleProcess console;
    ASSERT_TRUE (console.start()) << console.getError();

    CorvelProcess corvel (x.getName());
    ASSERT_TRUE (corvel.started()) << "cannot run " << CORVEL_APP_PATH;

    std::optional<XvfbDisplay::WindowId> window;
    ASSERT_TRUE (waitUntil ([&]
        { return (window = x.findWindow ("Corvel")).has_value(); }))
        << "no Corvel window appeared";

    // The first refresh ends with the twelfth recall: "Connected" and the names are set.
    ASSERT_TRUE (console.waitForEvent ([] (const juce::var& e)
        { return isQueryForRecall (e, 11); },
        30000))
        << "Corvel did not connect and refresh";

    // Painted and settled: two looks a second apart agree.
    std::vector<std::uint32_t> settled;
    ASSERT_TRUE (waitUntil ([&]
        {
        auto before = x.grab (*window);
        std::this_thread::sleep_for (std::chrono::seconds (1));
        settled = x.grab (*window);
        return ! settled.empty() && settled == before; }))
        << "the connected window never settled, or its pixels cannot be read";

    std::this_thread::sleep_for (idleSpell);
    const auto idle = x.grab (*window);
    ASSERT_FALSE (idle.empty()) << "the Corvel window has gone";

    console.kill();

    EXPECT_TRUE (waitUntil ([&]
        { return x.grab (*window) != idle; }))
        << "the console went away after a long idle spell, but the window on the screen never changed";
}
