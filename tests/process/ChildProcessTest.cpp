/*
 * Runs small system programs through ChildProcess and checks what travels over the pipes and which
 * exit status comes back. The piped tests share one option set, start a program, exchange lines
 * with it and then wait for its exit, while two tests use the one-call run instead. An empty
 * readLine can mean that the wait ran out or that the output is over, so hasOutputEnded is checked
 * where the difference matters.
 */
#include "process/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
ChildProcess::Options pipedBothWays()
{
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::pipe;
    options.errors = ChildProcess::Stream::inherit;
    options.pipeInput = true;
    return options;
}
} // namespace

TEST (ChildProcess, LinesWrittenToItsInputComeBackFromItsOutputUntilTheInputCloses)
{
    ChildProcess cat;
    ASSERT_TRUE (cat.start ({ "/bin/cat" }, pipedBothWays())) << cat.getError();

    EXPECT_TRUE (cat.writeLine ("first"));
    EXPECT_TRUE (cat.writeLine ("second"));
    EXPECT_EQ (cat.readLine (10000), std::optional<std::string> ("first"));
    EXPECT_EQ (cat.readLine (10000), std::optional<std::string> ("second"));

    // Nothing more comes while the input stays open: a short wait shows that.
    EXPECT_FALSE (cat.readLine (100).has_value());
    // The empty result above came from the timeout, not from the end of the output.
    EXPECT_FALSE (cat.hasOutputEnded());

    cat.closeInput();
    EXPECT_FALSE (cat.writeLine ("third"));
    // With its input closed, cat reads end-of-file and exits, which closes its output; this read
    // ends for that reason, not by timeout.
    EXPECT_FALSE (cat.readLine (10000).has_value());
    EXPECT_TRUE (cat.hasOutputEnded());
    EXPECT_EQ (cat.waitForExit (10000), std::optional<int> (0));
}

TEST (ChildProcess, ALastLineWithoutItsNewlineIsReadToo)
{
    ChildProcess shell;
    // The shell receives \n as two characters inside single quotes, and printf turns them into the
    // newline, so "two" is the unfinished last line.
    ASSERT_TRUE (shell.start ({ "/bin/sh", "-c", "printf 'one\\ntwo'" }, pipedBothWays())) << shell.getError();

    EXPECT_EQ (shell.readLine (10000), std::optional<std::string> ("one"));
    EXPECT_EQ (shell.readLine (10000), std::optional<std::string> ("two"));
    EXPECT_FALSE (shell.readLine (10000).has_value());
    EXPECT_EQ (shell.waitForExit (10000), std::optional<int> (0));
}

TEST (ChildProcess, ABareNameIsFoundInPathOnlyWhenAskedFor)
{
    auto options = pipedBothWays();
    ChildProcess byPath;
    options.searchPath = true;
    ASSERT_TRUE (byPath.start ({ "echo", "found" }, options)) << byPath.getError();
    EXPECT_EQ (byPath.readLine (10000), std::optional<std::string> ("found"));
    EXPECT_EQ (byPath.waitForExit (10000), std::optional<int> (0));

    // Run as a path, the bare name is no program: the child cannot exec it.
    ChildProcess asPath;
    options.searchPath = false;
    // Starting succeeds even so: the failed exec shows only as exit status 127. With the search
    // on, a missing name already fails in start, as the last case checks.
    ASSERT_TRUE (asPath.start ({ "echo", "found" }, options)) << asPath.getError();
    EXPECT_FALSE (asPath.readLine (10000).has_value());
    EXPECT_EQ (asPath.waitForExit (10000), std::optional<int> (127));

    ChildProcess missing;
    options.searchPath = true;
    EXPECT_FALSE (missing.start ({ "corvel-no-such-program" }, options));
    EXPECT_NE (missing.getError().find ("corvel-no-such-program"), std::string::npos) << missing.getError();
}

TEST (ChildProcess, RunCollectsBothOutputsApartAndTheExitStatus)
{
    const auto result = ChildProcess::run ({ "/bin/sh", "-c", "echo out; echo err >&2; exit 3" }, 10000);
    EXPECT_EQ (result.exitCode, 3);
    EXPECT_EQ (result.out, "out\n");
    EXPECT_EQ (result.err, "err\n");
}

TEST (ChildProcess, RunKillsAProgramStillRunningAtTheDeadline)
{
    // The exec makes sleep take the shell's place, so the kill hits the process that holds the
    // output pipe. A separate sleep would outlive the shell and keep that pipe open.
    const auto result = ChildProcess::run ({ "/bin/sh", "-c", "echo started; exec sleep 60" }, 500);
    EXPECT_EQ (result.exitCode, -1);
    EXPECT_EQ (result.out, "started\n");
}

TEST (ChildProcess, KillEndsItAtOnceAndStopTellsTheSameStatusAfterwards)
{
    ChildProcess sleeper;
    ASSERT_TRUE (sleeper.start ({ "/bin/sleep", "60" })) << sleeper.getError();
    EXPECT_TRUE (sleeper.isRunning());
    // A death by signal is told as 128 plus its number, so SIGKILL, 9, gives 137.
    EXPECT_EQ (sleeper.kill(), 128 + SIGKILL);
    EXPECT_FALSE (sleeper.isRunning());
    EXPECT_EQ (sleeper.stop(), 128 + SIGKILL);
}

TEST (ChildProcess, AWriteToAProgramThatEndedFailsWithoutEndingTheCaller)
{
    ChildProcess quitter;
    ASSERT_TRUE (quitter.start ({ "/bin/true" }, pipedBothWays())) << quitter.getError();
    // The exit must come first: while the program still held its end, the line could land in the
    // pipe's buffer and the write would succeed.
    ASSERT_EQ (quitter.waitForExit (10000), std::optional<int> (0));

    // Nobody reads the pipe any more: the write fails, and the SIGPIPE it
    // raises must not end the test binary.
    EXPECT_FALSE (quitter.writeLine ("anyone there?"));
    EXPECT_FALSE (quitter.writeLine ("anyone there?"));
}
