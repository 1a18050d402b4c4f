// corvel --serve as a user runs it, with no display: what it prints, pairing
// by what it prints, Enter, Ctrl+C, a second run and a port in use; and the
// window's --remote, on a private X server.

#include "network/TestNetwork.h"
#include "process/ChildProcess.h"
#include "web/WebClient.h"
#include "window/CorvelSession.h"
#include "window/TestIsolation.h"
#include "window/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

namespace
{
constexpr int lineTimeoutMs = 30000;

struct PairingLine
{
    int port = 0;
    std::string token, code;
};

class ServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto problem = TestIsolation::whyNotPrivateNetwork();

        if (! problem.empty())
            GTEST_SKIP() << problem;

        // The per-user lock lives in /var/tmp: this test's own.
        ASSERT_EQ (TestIsolation::enterPrivateVarTmp(), "");
    }

    static std::vector<std::string> serveCommand (const std::string& port)
    {
        return { "/usr/bin/env", "-u", "DISPLAY", CORVEL_EXECUTABLE, "--serve", port };
    }

    bool start (ChildProcess& serve, const std::string& port = "0")
    {
        ChildProcess::Options options;
        options.output = ChildProcess::Stream::pipe;
        options.pipeInput = true;
        options.signalOnOurEnd = SIGTERM;
        return serve.start (serveCommand (port), options);
    }

    // Reads up to the next pairing line: the address first, then the code.
    static std::optional<PairingLine> readPairing (ChildProcess& serve, std::vector<std::string>* after = nullptr)
    {
        static const std::regex line (R"(^http://127\.0\.0\.1:(\d+)/pair/([0-9a-f]{32})  pairing code (\d{6})$)");

        for (;;)
        {
            const auto text = serve.readLine (lineTimeoutMs);

            if (! text.has_value())
                return std::nullopt;

            std::smatch match;

            if (std::regex_match (*text, match, line))
            {
                // The QR code's lines follow, then the line with the plain address.
                for (int i = 0; i < 3 && after != nullptr; ++i)
                    if (const auto next = serve.readLine (lineTimeoutMs))
                        after->push_back (*next);

                return PairingLine { std::stoi (match[1]), match[2], match[3] };
            }
        }
    }
};
} // namespace

TEST_F (ServeTest, PrintsHowToPairPairsByItAndEndsCleanlyOnCtrlC)
{
    ChildProcess serve;
    ASSERT_TRUE (start (serve)) << serve.getError();

    std::vector<std::string> qrLines;
    const auto pairing = readPairing (serve, &qrLines);
    ASSERT_TRUE (pairing.has_value()) << "no pairing line";
    ASSERT_FALSE (qrLines.empty());
    EXPECT_NE (qrLines[0].find ("\xe2\x96\x88"), std::string::npos) << "the QR code in half blocks: " << qrLines[0];

    WebClient byQr (pairing->port);
    ASSERT_TRUE (byQr.connect());
    const auto paired = byQr.get ("/pair/" + pairing->token);
    ASSERT_TRUE (paired.has_value());
    EXPECT_EQ (paired->status, 303);

    WebClient byCode (pairing->port);
    ASSERT_TRUE (byCode.connect());
    const auto coded = byCode.postCode (pairing->code);
    ASSERT_TRUE (coded.has_value());
    EXPECT_EQ (coded->status, 303);

    ASSERT_EQ (::kill (serve.getPid(), SIGINT), 0);
    EXPECT_EQ (serve.waitForExit (lineTimeoutMs), std::optional<int> (0));
}

TEST_F (ServeTest, EnterPrintsAFreshAddressAndCode)
{
    ChildProcess serve;
    ASSERT_TRUE (start (serve)) << serve.getError();
    const auto first = readPairing (serve);
    ASSERT_TRUE (first.has_value());

    ASSERT_TRUE (serve.writeLine (""));
    const auto second = readPairing (serve);
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->port, first->port);
    EXPECT_NE (second->token, first->token);

    WebClient client (first->port);
    ASSERT_TRUE (client.connect());
    EXPECT_EQ (client.get ("/pair/" + first->token)->status, 403) << "the old address pairs nothing";
    EXPECT_EQ (client.get ("/pair/" + second->token)->status, 303);

    EXPECT_EQ (serve.stop(), 0) << "a termination request ends it cleanly too";
}

TEST_F (ServeTest, ASecondServeAndAPortInUseSayWhyInOneLine)
{
    ChildProcess serve;
    ASSERT_TRUE (start (serve)) << serve.getError();
    const auto pairing = readPairing (serve);
    ASSERT_TRUE (pairing.has_value());

    const auto second = ChildProcess::run (serveCommand ("0"), lineTimeoutMs);
    EXPECT_EQ (second.exitCode, 1);
    EXPECT_NE (second.err.find ("--serve runs for this user already"), std::string::npos) << second.err;
    EXPECT_EQ (std::count (second.err.begin(), second.err.end(), '\n'), 1) << second.err;

    EXPECT_EQ (serve.stop(), 0);

    // The port of a run that has ended is free again; one that is taken is named.
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const auto taken = std::to_string (holder.getBoundPort());
    const auto inUse = ChildProcess::run (serveCommand (taken), lineTimeoutMs);
    EXPECT_EQ (inUse.exitCode, 1);
    EXPECT_EQ (inUse.err, "corvel: port " + taken + " is in use\n");
}

namespace
{
// A port that was free a moment ago: a listener's, closed again.
int freePort()
{
    juce::StreamingSocket probe;
    return probe.createListener (0, "127.0.0.1") ? probe.getBoundPort() : 0;
}
} // namespace

TEST_F (ServeTest, TheWindowServesFromTheStartWithRemote)
{
    const auto folder = juce::File (CORVEL_REMOTE_OUTPUT).getChildFile ("window-remote");
    folder.deleteRecursively();
    CorvelSession corvel (folder);
    const auto port = freePort();
    ASSERT_GT (port, 0);
    ASSERT_TRUE (corvel.start ({ "--remote", std::to_string (port) })) << corvel.getError();

    WebClient client (port);
    ASSERT_TRUE (client.connect());
    const auto page = client.get ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->status, 200);
    EXPECT_NE (page->body.find ("action=\"/pair\""), std::string::npos) << "the pairing page";
    EXPECT_EQ (client.get ("/pair/" + std::string (32, '0'))->status, 403) << "pairing by address is closed until the window shows it";
}

TEST_F (ServeTest, TheWindowEndsInOneLineWhenItsRemotePortIsTaken)
{
    const auto folder = juce::File (CORVEL_REMOTE_OUTPUT).getChildFile ("window-port-taken");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    XvfbServer xvfb;
    ASSERT_TRUE (xvfb.start (folder.getChildFile ("xvfb.log").getFullPathName().toStdString())) << xvfb.getError();

    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const auto taken = std::to_string (holder.getBoundPort());
    const auto run = ChildProcess::run ({ "/usr/bin/env", "DISPLAY=" + xvfb.getDisplayName(), CORVEL_EXECUTABLE, "--remote", taken }, lineTimeoutMs);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.err, "corvel: port " + taken + " is in use\n");
}
