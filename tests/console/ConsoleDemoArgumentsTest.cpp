/*
 * Runs the demo script through bash with one set of arguments per case and checks its exit code
 * and the start of its first error line. Wrong arguments must give 2, a good line with no build
 * behind it 1, and --help 0 with the usage on standard output.
 */
#include "consoles/ConsoleProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The demo's options are read before it looks for a display or starts
// anything, so these run anywhere; a good line stops at the missing build.
namespace
{
// Must not exist: the rows with valid options rely on the script stopping here, before it starts a
// console.
const std::string missingBuild = "/nonexistent/corvel-build";

struct DemoArguments
{
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Compared as a prefix, so the "valueMissing" row can leave out the ", not '...'" that the
    // others have.
    std::string firstErrorLine; // its beginning; empty: nothing on standard error
};

void PrintTo (const DemoArguments& row, std::ostream* out)
{
    *out << row.name;
}
} // namespace

class ConsoleDemoArguments : public ::testing::TestWithParam<DemoArguments>
{
};

TEST_P (ConsoleDemoArguments, areCheckedBeforeAnythingStarts)
{
    std::vector<std::string> command { "/bin/bash", std::string (CORVEL_SOURCE_DIR) + "/scripts/demo.sh" };
    // Each argument stays an element of its own, so no shell splits or expands it.
    command.insert (command.end(), GetParam().args.begin(), GetParam().args.end());

    const auto result = ConsoleProcess::runProgram (command);
    EXPECT_EQ (result.exitCode, GetParam().exitCode) << result.out << result.err;

    const auto errors = ConsoleProcess::linesOf (result.err);

    // An empty expectation stands for the help case: standard error must be empty and the usage
    // text must name the option.
    if (GetParam().firstErrorLine.empty())
    {
        EXPECT_TRUE (errors.empty()) << result.err;
        EXPECT_NE (result.out.find ("--consoles N"), std::string::npos) << result.out;
    }
    else
    {
        // Ends the test here if nothing was printed, because the next line reads the first entry.
        ASSERT_FALSE (errors.empty());
        EXPECT_EQ (errors[0].rfind (GetParam().firstErrorLine, 0), 0u) << errors[0];
    }
}

// 0 and 5 lie just outside the range of 1 to 4, and 12 starts with a digit that would be valid
// alone. The last two rows put the build directory after and before the option, as either order
// must work.
INSTANTIATE_TEST_SUITE_P (console,
    ConsoleDemoArguments,
    ::testing::Values (
        DemoArguments { "help", { "--help" }, 0, "" },
        DemoArguments { "noConsoles", { "--consoles", "0" }, 2, "demo: --consoles needs a number from 1 to 4, not '0'" },
        DemoArguments { "tooMany", { "--consoles", "5" }, 2, "demo: --consoles needs a number from 1 to 4, not '5'" },
        DemoArguments { "twoDigits", { "--consoles=12" }, 2, "demo: --consoles needs a number from 1 to 4, not '12'" },
        DemoArguments { "word", { "--consoles", "two" }, 2, "demo: --consoles needs a number from 1 to 4, not 'two'" },
        DemoArguments { "valueMissing", { "--consoles" }, 2, "demo: --consoles needs a number from 1 to 4" },
        DemoArguments { "unknownOption", { "--bogus" }, 2, "demo: unknown option --bogus" },
        DemoArguments { "twoBuildDirectories", { "one", "two" }, 2, "demo: one build directory only" },
        DemoArguments { "twoConsoles", { "--consoles", "2", missingBuild }, 1, "demo: " + missingBuild + "/Corvel is missing" },
        DemoArguments { "fourConsolesAfterTheBuild", { missingBuild, "--consoles=4" }, 1, "demo: " + missingBuild + "/Corvel is missing" }),
    [] (const auto& info)
    { return std::string (info.param.name); });
