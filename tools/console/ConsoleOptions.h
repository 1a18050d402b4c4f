#pragma once

#include <cstdint>
#include <optional>
#include <string>

/** The settings of one corvel-console run, read from its command line.

    parse() never exits the process: it tells main() whether to run, to print
    the help or version text, or to fail with a one-line message. The help
    text is generated from the same option definitions the parser uses.
*/
struct ConsoleOptions final
{
    enum class Outcome
    {
        run,
        showHelp,
        showVersion,
        badArgument
    };

    static constexpr int defaultTcpPort = 6455;
    static constexpr int defaultUdpPort = 6454;

    int tcpPort = defaultTcpPort;
    int udpPort = defaultUdpPort;
    bool json = false;
    bool quiet = false;
    bool hideQueries = false;
    std::string name; // empty: lines carry no name
    std::string showFile;
    bool exclusiveRecalls = false;

    // Faults, for testing clients against a misbehaving console.
    int replyDelayMs = 0;
    int byteDelayMs = 0;
    bool wrongEcho = false;
    int closeAfterFrames = 0; // 0: never
    bool refuseTcp = false;
    bool ignoreFlag = false;
    bool endlessName = false;
    std::optional<uint32_t> advertiseAddress; // host order
    std::optional<int> advertisePort;
    bool stallReply = false;
    bool closeMidName = false;
    bool floodPolls = false;
    int answerOnPoll = 0; // with floodPolls: the poll (counted from 1) that is answered; 0: none

    /** Reads argv; on Outcome::badArgument, error holds a one-line reason. */
    Outcome parse (int argc, const char* const* argv, std::string& error);

    /** The text printed by --help. */
    static std::string helpText();

    /** The text printed by --version. */
    static std::string versionText();
};
