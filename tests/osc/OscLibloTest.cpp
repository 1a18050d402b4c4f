// liblo's own tools against Corvel's OSC server: the README's terminal lines,
// run as written (the ports replaced by the test's), and a command over TCP.

#include "OscTestClient.h"
#include "consoles/ConsoleProcess.h"
#include "process/ChildProcess.h"
#include "remote/OscServer.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
using WireFrames::make;

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = ConsoleProcess::defaultTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

std::string findProgram (const std::string& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
    {
        const auto file = juce::File (folder).getChildFile (juce::String (name));

        if (folder.isNotEmpty() && file.existsAsFile())
            return file.getFullPathName().toStdString();
    }

    return {};
}

/** The lines of the README's block that opens with "oscdump". */
std::vector<std::string> readmeLines()
{
    std::ifstream in (CORVEL_README);
    std::stringstream text;
    text << in.rdbuf();
    const auto readme = text.str();

    const auto start = readme.find ("```\noscdump");
    const auto end = start == std::string::npos ? start : readme.find ("```", start + 4);

    if (end == std::string::npos)
        return {};

    return ConsoleProcess::linesOf (readme.substr (start + 4, end - start - 4));
}

std::string withPorts (std::string line, int oscPort, int dumpPort)
{
    for (const auto& [from, to] : { std::pair<std::string, int> { std::to_string (OscServer::defaultPort), oscPort }, { "9000", dumpPort } })
        for (auto at = line.find (from); at != std::string::npos; at = line.find (from, at + 1))
            line.replace (at, from.size(), std::to_string (to));

    return line;
}

std::vector<std::string> words (const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream in (line);

    for (std::string word; in >> word;)
        if (word != "&")
            result.push_back (word);

    return result;
}

int freeUdpPort()
{
    juce::DatagramSocket socket;
    socket.bindToPort (0, "127.0.0.1");
    return socket.getBoundPort();
}
} // namespace

TEST (OscLiblo, TheReadmeLinesWorkAsWritten)
{
    const auto oscsend = findProgram ("oscsend"), oscdump = findProgram ("oscdump");
    ASSERT_FALSE (oscsend.empty() || oscdump.empty()) << "needs oscsend and oscdump (liblo-tools; scripts/install-deps.sh installs it)";

    const auto lines = readmeLines();
    ASSERT_EQ (lines.size(), 5u) << "the README's block of oscdump and oscsend lines";

    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--udp-port", "0" })) << console.getError();
    LpNet net ("127.0.0.1", console.getTcpPort());
    ConsoleMirror mirror (net);
    IoThread io;
    OscServer server (mirror, io);
    ASSERT_TRUE (server.start (0, {}).wasOk());
    ASSERT_TRUE (pumpUntil ([&]
        { return mirror.getSnapshot().connected && mirror.getSnapshot().page >= 0; }));

    const auto dumpPort = freeUdpPort();
    ChildProcess dump;
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::pipe;
    auto dumpArgs = words (withPorts (lines[0], server.getPort(), dumpPort));
    ASSERT_EQ (dumpArgs.front(), "oscdump");
    dumpArgs.front() = oscdump;
    dumpArgs.insert (dumpArgs.begin() + 1, "-L"); // a line at a time through the pipe
    ASSERT_TRUE (dump.start (dumpArgs, options)) << dump.getError();

    std::vector<std::string> dumped;
    const auto dumpedLine = [&] (const std::string& text, int timeoutMs = ConsoleProcess::defaultTimeoutMs)
    {
        return pumpUntil ([&]
            {
                while (const auto line = dump.readLine (0))
                    dumped.push_back (*line);

                for (const auto& line : dumped)
                    if (line.find (text) != std::string::npos)
                        return true;

                return false; },
            timeoutMs);
    };

    // oscdump listens once it prints what it is sent.
    OscTestClient probe (OscTestClient::Transport::udp, dumpPort);
    ASSERT_TRUE (pumpUntil ([&]
        {
            probe.send ({ "/probe", {} });
            return dumpedLine ("/probe", 100); }));

    const auto send = [&] (size_t index)
    {
        auto args = words (withPorts (lines[index], server.getPort(), dumpPort));
        EXPECT_EQ (args.front(), "oscsend");
        args.front() = oscsend;
        const auto result = ChildProcess::run (args, ConsoleProcess::defaultTimeoutMs);
        EXPECT_EQ (result.exitCode, 0) << lines[index] << ": " << result.err;
    };

    console.clearEvents();
    send (1);
    EXPECT_TRUE (dumpedLine ("/corvel/out/status s \"Connected\"")) << "the full state";

    const auto framed = [&] (const WireFrames::Bytes& frame)
    {
        return pumpUntil ([&]
            { return console.countEvents ([&] (const juce::var& e)
                         { return ConsoleProcess::event ("frame") (e) && WireFrames::fromJson (e.getProperty ("bytes", {})) == frame; })
                     > 0; });
    };

    send (2);
    EXPECT_TRUE (framed (make (WireFrames::recall, 4)));

    send (3);
    EXPECT_TRUE (framed (make (WireFrames::pageSet, 2)));
    EXPECT_TRUE (dumpedLine ("/corvel/out/page i 3")) << "the page change, pushed";

    send (4);
    dump.stop();

    // liblo's TCP framing, whichever of the two it uses.
    const auto tcp = ChildProcess::run ({ oscsend, "osc.tcp://127.0.0.1:" + std::to_string (server.getPort()), "/corvel/step" }, ConsoleProcess::defaultTimeoutMs);
    EXPECT_EQ (tcp.exitCode, 0) << tcp.err;
    EXPECT_TRUE (framed (make (WireFrames::sequence, 0, 4)));
}

TEST (OscLiblo, ItsEncoderAgreesWithOurReader)
{
    const auto oscsend = findProgram ("oscsend");
    ASSERT_FALSE (oscsend.empty()) << "needs oscsend (liblo-tools)";

    // "-" writes the message's bytes to standard output.
    const auto result = ChildProcess::run ({ oscsend, "-", "/corvel/page", "ihfdsSTFNI", "3", "-4", "1.5", "2.25", "abc", "sym" }, ConsoleProcess::defaultTimeoutMs);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    OscReader::Packet packet;
    ASSERT_TRUE (OscReader::read (reinterpret_cast<const std::uint8_t*> (result.out.data()), result.out.size(), packet));
    ASSERT_EQ (packet.messages.size(), 1u);

    using Argument = OscMessage::Argument;
    auto symbol = Argument::string ("sym");
    symbol.type = 'S';
    EXPECT_EQ (packet.messages[0],
        (OscMessage { "/corvel/page",
            { Argument::int32 (3), Argument::int64 (-4), Argument::float32 (1.5f), Argument::float64 (2.25), Argument::string ("abc"), symbol, Argument::of ('T'), Argument::of ('F'), Argument::of ('N'), Argument::of ('I') } }));
}
