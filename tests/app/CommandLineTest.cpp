#include "app/CommandLine.h"
#include "CorvelVersion.h"
#include "consoles/ConsoleProcess.h"

#include <gtest/gtest.h>

namespace
{
struct ParseCase
{
    std::vector<const char*> args;
    bool runs;
    int exitCode;
    const char* host;
    int port;
    int remotePort = CommandLine::noRemote;
    bool headless = false;
    double scale = 0.0;
};

const std::vector<ParseCase> parseCases = {
    { {}, true, 0, "", CommandLine::defaultConsolePort },
    { { "--console", "10.0.0.5" }, true, 0, "10.0.0.5", 6455 },
    { { "--console", "desk.local:7000" }, true, 0, "desk.local", 7000 },
    { { "--console=127.0.0.1:1" }, true, 0, "127.0.0.1", 1 },
    { { "--console", "10.0.0.5:65535" }, true, 0, "10.0.0.5", 65535 },
    { { "--help" }, false, 0, "", 0 },
    { { "-h" }, false, 0, "", 0 },
    { { "--version" }, false, 0, "", 0 },
    { { "--bogus" }, false, 2, "", 0 },
    { { "stray" }, false, 2, "", 0 },
    { { "--console" }, false, 2, "", 0 },
    { { "--console", "10.0.0.5:0" }, false, 2, "", 0 },
    { { "--console", "10.0.0.5:65536" }, false, 2, "", 0 },
    { { "--console", "10.0.0.5:http" }, false, 2, "", 0 },
    { { "--console", ":6455" }, false, 2, "", 0 },
    { { "--console", "a:b:6455" }, false, 2, "", 0 },
    { { "--console", "10.0.0.5:" }, false, 2, "", 0 },
    { { "--console", "[::1]:7000" }, true, 0, "::1", 7000 },
    { { "--console", "[fe80::1]" }, true, 0, "fe80::1", 6455 },
    { { "--console", "[::1" }, false, 2, "", 0 },
    { { "--console", "[::1]7000" }, false, 2, "", 0 },
    { { "--list-consoles", "--console", "10.0.0.5" }, false, 2, "", 0 },
    { { "--scale", "2" }, true, 0, "", 6455, CommandLine::noRemote, false, 2.0 },
    { { "--scale=1.5", "--console", "10.0.0.5" }, true, 0, "10.0.0.5", 6455, CommandLine::noRemote, false, 1.5 },
    { { "--scale", "0.5" }, true, 0, "", 6455, CommandLine::noRemote, false, 0.5 },
    { { "--scale", "8" }, true, 0, "", 6455, CommandLine::noRemote, false, 8.0 },
    { { "--scale", "0.4" }, false, 2, "", 0 },
    { { "--scale", "9" }, false, 2, "", 0 },
    { { "--scale", "0" }, false, 2, "", 0 },
    { { "--scale", "-2" }, false, 2, "", 0 },
    { { "--scale", "2x" }, false, 2, "", 0 },
    { { "--scale", "1.2.3" }, false, 2, "", 0 },
    { { "--scale" }, false, 2, "", 0 },
    { { "--remote" }, true, 0, "", 6455, 6470 },
    { { "--remote", "7000" }, true, 0, "", 6455, 7000 },
    { { "--remote=0" }, true, 0, "", 6455, 0 },
    { { "--remote", "--console", "10.0.0.5" }, true, 0, "10.0.0.5", 6455, 6470 },
    { { "--serve" }, true, 0, "", 6455, 6470, true },
    { { "--serve", "6471" }, true, 0, "", 6455, 6471, true },
    { { "--serve", "--console", "10.0.0.5:7000" }, true, 0, "10.0.0.5", 7000, 6470, true },
    { { "--remote", "65536" }, false, 2, "", 0 },
    { { "--remote", "http" }, false, 2, "", 0 },
    { { "--serve", "-1" }, false, 2, "", 0 },
    { { "--serve", "80x" }, false, 2, "", 0 },
    { { "--serve", "--remote" }, false, 2, "", 0 },
    { { "--serve", "--list-consoles" }, false, 2, "", 0 },
    { { "--serve", "6470", "6471" }, false, 2, "", 0 },
};
} // namespace

TEST (CommandLine, ParsesOptionsIntoAResult)
{
    for (const auto& c : parseCases)
    {
        std::vector<const char*> argv { "corvel" };
        argv.insert (argv.end(), c.args.begin(), c.args.end());
        const auto joined = juce::StringArray (argv.data(), (int) argv.size()).joinIntoString (" ");
        SCOPED_TRACE (joined);

        const auto result = CommandLine::parse ((int) argv.size(), argv.data());
        EXPECT_EQ (result.shouldRun(), c.runs);

        if (c.runs)
        {
            EXPECT_EQ (result.getConsoleHost(), c.host);
            EXPECT_EQ (result.getConsolePort(), c.port);
            EXPECT_EQ (result.getScale(), c.scale);
            EXPECT_FALSE (result.shouldListConsoles());
            EXPECT_EQ (result.getRemotePort(), c.remotePort);
            EXPECT_EQ (result.shouldServeHeadless(), c.headless);
        }
        else
        {
            EXPECT_EQ (result.getExitCode(), c.exitCode);
            // Success speaks on standard output, failure in one line on standard error.
            EXPECT_EQ (result.getOutput().isEmpty(), c.exitCode != 0);
            EXPECT_EQ (result.getError().isEmpty(), c.exitCode == 0);

            if (c.exitCode != 0)
            {
                EXPECT_EQ (result.getError().trimEnd().indexOfChar ('\n'), -1) << result.getError();
            }
        }
    }
}

TEST (CommandLine, OscPortAndAllowedNetworks)
{
    struct Case
    {
        std::vector<const char*> args;
        bool runs;
        bool serves;
        int port;
        const char* allowed;
    };

    const Case cases[] = {
        { {}, true, false, OscServer::defaultPort, "" },
        { { "--osc" }, true, true, OscServer::defaultPort, "" },
        { { "--osc", "9000" }, true, true, 9000, "" },
        { { "--osc=9001", "--console", "10.0.0.5" }, true, true, 9001, "" },
        { { "--osc", "--osc-allow", "192.168.1.0/24", "--osc-allow", "10.0.0.9" }, true, true, OscServer::defaultPort, "192.168.1.0/24 10.0.0.9/32" },
        { { "--osc-allow", "10.1.0.0/16" }, true, false, OscServer::defaultPort, "10.1.0.0/16" },
        { { "--osc", "0", "--serve" }, true, true, 0, "" },
        { { "--osc", "65536" }, false, false, 0, "" },
        { { "--osc", "udp" }, false, false, 0, "" },
        { { "--osc-allow", "192.168.1.0/40" }, false, false, 0, "" },
        { { "--osc-allow", "everyone" }, false, false, 0, "" },
        { { "--osc-allow" }, false, false, 0, "" },
    };

    for (const auto& c : cases)
    {
        std::vector<const char*> argv { "corvel" };
        argv.insert (argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE (juce::StringArray (argv.data(), (int) argv.size()).joinIntoString (" "));

        const auto result = CommandLine::parse ((int) argv.size(), argv.data());
        ASSERT_EQ (result.shouldRun(), c.runs);

        if (! c.runs)
        {
            EXPECT_EQ (result.getExitCode(), CommandLine::usageExitCode);
            EXPECT_EQ (result.getError().trimEnd().indexOfChar ('\n'), -1) << result.getError();
            continue;
        }

        EXPECT_EQ (result.shouldServeOsc(), c.serves);
        EXPECT_EQ (result.getOscPort(), c.port);

        juce::StringArray shown;

        for (const auto& network : result.getOscAllowed())
            shown.add (network.toString());

        EXPECT_EQ (shown.joinIntoString (" "), c.allowed);
    }
}

// Covers the option alone; the table above has the row that refuses it together with --console.
TEST (CommandLine, ListConsolesAsksForASearchAndNoWindow)
{
    const char* argv[] { "corvel", "--list-consoles" };
    const auto result = CommandLine::parse (2, argv);
    EXPECT_TRUE (result.shouldListConsoles());
    EXPECT_TRUE (result.getConsoleHost().isEmpty());
}

namespace
{
// One run of the real program. A non-empty stdoutHas or stderrHas is a piece of text to find, not
// the whole output.
struct RunCase
{
    const char* name;
    std::vector<std::string> command; // the Corvel executable is put where "corvel" stands
    int exitCode;
    const char* stdoutHas; // "" for an empty standard output
    const char* stderrHas; // "" for an empty standard error
    bool aboutX11 = false; // the X server in DISPLAY, which only the X11 build looks for
};

const std::vector<RunCase> runCases = {
    { "help", { "corvel", "--help" }, 0, "--console HOST[:PORT]", "" },
    { "help names the listing", { "corvel", "--help" }, 0, "--list-consoles", "" },
    { "help names serving", { "corvel", "--help" }, 0, "--serve [PORT]", "" },
    { "help names the remote", { "corvel", "--help" }, 0, "--remote [PORT]", "" },
    { "bad remote port", { "corvel", "--serve", "70000" }, 2, "", "--serve wants a port" },
    { "help without a display", { "/usr/bin/env", "-u", "DISPLAY", "corvel", "--help" }, 0, "Ctrl+Up", "", true },
    { "version without a display", { "/usr/bin/env", "-u", "DISPLAY", "corvel", "--version" }, 0, "Corvel ", "", true },
    { "unknown option", { "corvel", "--frobnicate" }, 2, "", "--frobnicate" },
    { "bad console port", { "corvel", "--console", "127.0.0.1:0" }, 2, "", "127.0.0.1:0" },
    { "no display set", { "/usr/bin/env", "-u", "DISPLAY", "corvel" }, 1, "", "DISPLAY is not set", true },
    { "display unreachable", { "/usr/bin/env", "DISPLAY=:987", "corvel" }, 1, "", "\":987\"", true },
};
} // namespace

TEST (CorvelCommandLine, AnswersWithoutAWindowAndExitsWithTheRightStatus)
{
    for (const auto& c : runCases)
    {
        if (c.aboutX11 && ! CORVEL_X11_BUILD)
            continue;

        SCOPED_TRACE (c.name);
        auto command = c.command;

        // Only a word that is exactly "corvel" is replaced, wherever it stands: first in a plain
        // run, fourth after "/usr/bin/env -u DISPLAY".
        for (auto& word : command)
            if (word == "corvel")
                word = CORVEL_EXECUTABLE;

        const auto result = ConsoleProcess::runProgram (command);
        EXPECT_EQ (result.exitCode, c.exitCode);

        const juce::String out (result.out), err (result.err);
        // An empty expectation demands an empty stream and any other demands some output, so stray
        // text on the wrong stream fails the case too.
        EXPECT_EQ (out.isEmpty(), *c.stdoutHas == 0) << out;
        EXPECT_TRUE (out.contains (c.stdoutHas)) << out;
        EXPECT_EQ (err.isEmpty(), *c.stderrHas == 0) << err;
        EXPECT_TRUE (err.contains (c.stderrHas)) << err;

        // Any complaint is exactly one line.
        if (err.isNotEmpty())
        {
            EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << err;
        }
    }
}

TEST (CorvelCommandLine, VersionComesFromTheBuildsOneSource)
{
    const auto result = ConsoleProcess::runProgram ({ CORVEL_EXECUTABLE, "--version" });
    // Compares the whole output, line end included, so anything printed besides the name and
    // version fails.
    EXPECT_EQ (result.out, juce::String (CorvelVersion::appName) + " " + CorvelVersion::appVersion + "\n");
}
