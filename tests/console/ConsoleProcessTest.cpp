/*
 * Exercises the helper that runs a console as a child process: starting it, collecting the lines
 * it prints, writing to its standard input and ending it. The tests check its answers against the
 * operating system, with signals sent straight to the process ID. Exit statuses follow the shell's
 * convention, 128 plus the signal number for a process that was killed.
 */
#include "consoles/ConsoleProcess.h"
#include "RawConnection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

TEST (consoleProcess, startsCollectsEventsAndStops)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    EXPECT_TRUE (console.isRunning());
    EXPECT_GT (console.getTcpPort(), 0);
    EXPECT_GT (console.getUdpPort(), 0);
    // Start returns only after this event has come in, so the ports are known by then.
    EXPECT_EQ (console.eventsSnapshot().front().getProperty ("event", {}).toString(), "listening");

    {
        auto client = RawConnection::tcp (console.getTcpPort());
        ASSERT_TRUE (client.isOpen());
        const auto connected = console.waitForEvent (ConsoleProcess::event ("connected"));
        ASSERT_TRUE (connected.has_value());
        EXPECT_TRUE (connected->getProperty ("peer", {}).toString().startsWith ("127.0.0.1:"));
    }

    // A plain text works as a pattern too; the quotes keep it to the whole word.
    ASSERT_TRUE (console.waitForEvent ("\"disconnected\"").has_value());
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("connected")), 1);
    EXPECT_EQ (console.countEvents ("127.0.0.1:"), 2);

    // An event that never comes times out empty; a short wait is enough to show that.
    EXPECT_FALSE (console.waitForEvent (ConsoleProcess::event ("never"), 100).has_value());

    console.clearEvents();
    EXPECT_TRUE (console.eventsSnapshot().empty());

    EXPECT_EQ (console.stop(), 0);
    EXPECT_FALSE (console.isRunning());
    ASSERT_FALSE (console.linesSnapshot().empty());
    EXPECT_EQ (console.linesSnapshot().back(), "{\"event\":\"stopped\",\"signal\":\"SIGTERM\"}");
    // The first stop() used up the process, so a second one has no status to give.
    EXPECT_EQ (console.stop(), -1);
}

TEST (consoleProcess, killEndsTheConsoleAtOnce)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    // SIGKILL is 9, so the status is 137. It cannot be caught, which is why no "stopped" line may
    // appear.
    EXPECT_EQ (console.kill(), 128 + SIGKILL);
    EXPECT_EQ (console.countEvents (ConsoleProcess::event ("stopped")), 0);
}

TEST (consoleProcess, startFailsWhenTheConsoleCannotRun)
{
    ConsoleProcess console;
    EXPECT_FALSE (console.start ({ "--no-such-option" }));
    EXPECT_NE (console.getError().find ("exit status 2"), std::string::npos) << console.getError();
    EXPECT_FALSE (console.isRunning());
}

TEST (consoleProcess, destructorStopsTheConsole)
{
    pid_t pid = -1;

    {
        ConsoleProcess console;
        ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
        pid = console.getPid();
        // Signal 0 delivers nothing and only checks that the process exists.
        ASSERT_EQ (::kill (pid, 0), 0);
    }

    // An ended child that nobody has waited for would still be found, so this also shows that the
    // destructor collected its exit status.
    EXPECT_EQ (::kill (pid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

TEST (consoleProcess, deskWritesToTheConsolesStandardInputAndFailsQuietlyOnceItEnded)
{
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    EXPECT_TRUE (console.desk ("help"));
    EXPECT_TRUE (console.waitForEvent (ConsoleProcess::event ("deskHelp")).has_value());

    // Killed behind the helper's back, the console leaves the pipe without a reader: the write
    // fails, and the SIGPIPE it raises must not end the test binary.
    ASSERT_EQ (::kill (console.getPid(), SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ConsoleProcess::defaultTimeoutMs);

    while (console.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    ASSERT_FALSE (console.isRunning());
    // Tried before stop() and again after it: the process is gone both times, but the helper has
    // recorded its end only the second time.
    EXPECT_FALSE (console.desk ("on 1"));
    EXPECT_EQ (console.stop(), 128 + SIGKILL);
    EXPECT_FALSE (console.desk ("on 1"));
}
