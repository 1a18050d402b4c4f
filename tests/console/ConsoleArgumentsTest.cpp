/*
 * Runs the console executable with one command line per case and checks how it judges its
 * arguments. Bad lines must end with exit code 2, nothing on standard output and two lines on
 * standard error, a reason and a hint at --help. Good lines must bring the console up and let it
 * stop with code 0. Two further tests read the output of --help and --version.
 */
#include "consoles/ConsoleProcess.h"
#include "link/LpNet.h"

#include <gtest/gtest.h>

namespace
{
// One command line that must be refused, with a piece of text that must appear in the reason. The
// piece may be short, such as "not '70000'", where another row already covers the longer wording.
struct BadArgument
{
    std::vector<std::string> args;
    std::string reason;
};

// Names each case by its arguments in the test list.
void PrintTo (const BadArgument& bad, std::ostream* out)
{
    // Joins the arguments with single spaces, so { "--port", "abc" } shows as "--port abc";
    // googletest finds this function by the argument's type.
    for (size_t i = 0; i < bad.args.size(); ++i)
        *out << (i > 0 ? " " : "") << bad.args[i];
}
} // namespace

// Empty because the whole case is in the parameter; it exists to give the suite its name and
// parameter type.
class BadConsoleArgument : public ::testing::TestWithParam<BadArgument>
{
};

TEST_P (BadConsoleArgument, exitsWithTwoAndAOneLineReasonAndAHint)
{
    const auto result = ConsoleProcess::run (GetParam().args);

    EXPECT_EQ (result.exitCode, 2);
    EXPECT_EQ (result.out, "");

    const auto errorLines = ConsoleProcess::linesOf (result.err);
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ (errorLines.size(), 2u) << result.err;
    // rfind with position 0 matches at the start of the line only, so this is a prefix check.
    EXPECT_EQ (errorLines[0].rfind ("corvel-console: ", 0), 0u) << errorLines[0];
    EXPECT_NE (errorLines[0].find (GetParam().reason), std::string::npos) << errorLines[0];
    EXPECT_NE (errorLines[1].find ("--help"), std::string::npos) << errorLines[1];
}

// Several rows sit just past a limit: 65536 for a port, 60001 for a delay, 0 where counting starts
// from 1. The rows that repeat an option, such as "--port 1 --port x", show that a valid first
// value does not hide a bad second one. Others cover options that need or exclude each other,
// flags given a value, and values that are no whole number or too long for one.
INSTANTIATE_TEST_SUITE_P (console,
    BadConsoleArgument,
    ::testing::Values (
        BadArgument { { "--bogus" }, "not expected: --bogus" },
        BadArgument { { "-x" }, "not expected: -x" },
        BadArgument { { "stray" }, "not expected: stray" },
        BadArgument { { "--port" }, "--port: 1 required N missing" },
        BadArgument { { "--port", "abc" }, "needs a port number from 0 to 65535, not 'abc'" },
        BadArgument { { "--port", "70000" }, "not '70000'" },
        BadArgument { { "--port", "-5" }, "not '-5'" },
        BadArgument { { "--port=12x" }, "not '12x'" },
        BadArgument { { "--udp-port", "65536" }, "--udp-port: needs a port number" },
        BadArgument { { "--advertise-port" }, "--advertise-port: 1 required N missing" },
        BadArgument { { "--byte-delay", "soon" }, "--byte-delay: needs a delay in milliseconds" },
        BadArgument { { "--byte-delay", "60001" }, "--byte-delay: needs a delay in milliseconds from 0 to 60000, not '60001'" },
        BadArgument { { "--reply-delay" }, "--reply-delay: 1 required MS missing" },
        BadArgument { { "--reply-delay", "soon" }, "--reply-delay: needs a delay in milliseconds from 0 to 60000, not 'soon'" },
        BadArgument { { "--reply-delay", "60001" }, "--reply-delay: needs a delay in milliseconds from 0 to 60000, not '60001'" },
        BadArgument { { "--reply-delay", "-1" }, "--reply-delay: needs a delay in milliseconds from 0 to 60000, not '-1'" },
        BadArgument { { "--reply-delay=1.5" }, "--reply-delay: needs a delay in milliseconds from 0 to 60000, not '1.5'" },
        BadArgument { { "--reply-delay", "99999999999999999999" }, "not '99999999999999999999'" },
        BadArgument { { "--reply-delay", "10", "--reply-delay", "x" }, "--reply-delay: needs a delay in milliseconds" },
        BadArgument { { "--exclusive-recalls=yes" }, "exclusive-recalls was given a disallowed flag override" },
        BadArgument { { "--hide-queries=1" }, "hide-queries was given a disallowed flag override" },
        BadArgument { { "--close-after", "0" }, "--close-after: needs a frame count from 1" },
        BadArgument { { "--advertise-address", "300.1.1.1" }, "needs an IPv4 address" },
        BadArgument { { "--json=yes" }, "json was given a disallowed flag override" },
        BadArgument { { "--flood-polls", "--answer-on-poll", "0" }, "--answer-on-poll: needs a poll count from 1" },
        BadArgument { { "--answer-on-poll", "3" }, "--answer-on-poll requires --flood-polls" },
        BadArgument { { "--name", "" }, "--name: needs a name" },
        BadArgument { { "--name", "main\nbackup" }, "--name: needs a name without control characters" },
        BadArgument { { "--name" }, "--name: 1 required TEXT missing" },
        BadArgument { { "--close-mid-name", "--stall-reply" }, "--stall-reply excludes --close-mid-name" },
        BadArgument { { "--endless-name", "--close-mid-name" }, "--endless-name excludes --close-mid-name" },
        BadArgument { { "--show" }, "--show: 1 required FILE missing" },
        BadArgument { { "--port", "1", "--port", "x" }, "not 'x'" },
        BadArgument { { "--show", "/nonexistent/cues.txt" }, "cannot read show file '/nonexistent/cues.txt'" },
        BadArgument { { "--show", "/" }, "cannot read show file '/'" }));

// A command line that must be accepted; the name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct GoodArgument
{
    const char* name;
    std::vector<std::string> args;
};

static void PrintTo (const GoodArgument& good, std::ostream* out)
{
    *out << good.name;
}

class GoodConsoleArgument : public ::testing::TestWithParam<GoodArgument>
{
};

TEST_P (GoodConsoleArgument, startsTheConsole)
{
    auto args = GetParam().args;
    // Added to every case so the console takes a free UDP port instead of its default one, which
    // another console on the machine may hold.
    args.insert (args.end(), { "--udp-port", "0" });

    ConsoleProcess console;
    EXPECT_TRUE (console.start (args)) << console.getError();
    // stop() gives the exit code, so a console that started but ended badly fails here.
    EXPECT_EQ (console.stop(), 0);
}

// Covers both ends of the reply delay, 0 and 60000, each of which must be accepted, and both ways
// to write a value, "--reply-delay=250" and "--byte-delay 60000".
INSTANTIATE_TEST_SUITE_P (console,
    GoodConsoleArgument,
    ::testing::Values (
        GoodArgument { "noReplyDelay", { "--reply-delay", "0" } },
        GoodArgument { "longestReplyDelay", { "--reply-delay", "60000" } },
        GoodArgument { "bothDelays", { "--reply-delay=250", "--byte-delay", "60000" } },
        GoodArgument { "exclusiveAndHidden", { "--exclusive-recalls", "--hide-queries" } }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST (consoleArguments, helpDescribesEveryOptionAndExitsWithZero)
{
    const auto result = ConsoleProcess::run ({ "--help" });

    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");

    // Besides option names the list holds pieces of the prose, such as "Examples:" and "share it",
    // so rewording the help text can fail this test.
    for (const char* option : { "--port", "--udp-port", "--show", "--json", "--quiet", "--byte-delay", "--wrong-echo", "--close-after", "--refuse-tcp", "--ignore-flag", "--endless-name", "--advertise-address", "--advertise-port", "--stall-reply", "--close-mid-name", "--flood-polls", "--answer-on-poll", "--help", "--version", "default 6455", "Examples:", "--reply-delay", "--exclusive-recalls", "--hide-queries", "Desk:", "name N TEXT", "--name TEXT", "share it" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;

    // Ties the default port printed by the console to the port LpNet uses for discovery; if one
    // changed alone, the two would no longer meet by default.
    EXPECT_NE (result.out.find ("default " + std::to_string (LpNet::discoveryPort)), std::string::npos);
}

TEST (consoleArguments, versionNamesTheTool)
{
    const auto result = ConsoleProcess::run ({ "--version" });

    EXPECT_EQ (result.exitCode, 0);
    // Checks the prefix and leaves the version itself open, so a new version needs no change here.
    EXPECT_EQ (result.out.rfind ("corvel-console ", 0), 0u) << result.out;
}
