#include "ConsoleOptions.h"

#include "CorvelVersion.h"
#include "Desk.h"

#include "ConsolePlatform.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace
{
// Checks a decimal number in range; the message completes "--option: ".
CLI::Validator numberIn (long minimum, long maximum, const std::string& what)
{
    // In CLI11 a validator accepts by returning an empty string; other text is the reason for
    // refusal.
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
            // strtol() reports overflow through errno but does not clear it on success, so a value
            // left by an earlier call would make a good number fail.
            errno = 0;
            char* end = nullptr;
            const auto value = std::strtol (text.c_str(), &end, 10);
            // The test of the first character refuses what strtol() would let pass, such as " 5",
            // "+5" and "-5"; the test of end refuses "12x".
            const bool digitsOnly = ! text.empty() && text[0] >= '0' && text[0] <= '9' && end != nullptr && *end == '\0';

            if (digitsOnly && errno == 0 && value >= minimum && value <= maximum)
                return {};

            return "needs " + what + " from " + std::to_string (minimum) + " to " + std::to_string (maximum) + ", not '"
                   + text + "'";
        },
        "");
}

const CLI::Validator ipv4Address (
    [] (std::string& text) -> std::string
    {
        // Parsed for the verdict only; the callback of --advertise-address parses the text again
        // to get the value.
        uint32_t parsed = 0;

        if (ConsolePlatform::parseAddress (text, parsed))
            return {};

        return "needs an IPv4 address like 192.168.1.20, not '" + text + "'";
    },
    "");

const CLI::Validator printableName (
    [] (std::string& text) -> std::string
    {
        if (text.empty())
            return "needs a name";

        // The cast matters where char is signed: the bytes of a UTF-8 name from 0x80 up would be
        // negative there and count as control characters. A line break in the name would split the
        // one line per event.
        for (const auto c : text)
            if ((unsigned char) c < 0x20 || c == 0x7f)
                return "needs a name without control characters";

        return {};
    },
    "");

// Looks at the text alone; whether the file exists or can be read is not tested here.
const CLI::Validator nonEmpty (
    [] (std::string& text) -> std::string
    { return text.empty() ? "needs a file name" : std::string(); },
    "");

constexpr long maxPort = 65535;
constexpr long maxDelayMs = 60000;
// Like the two limits above, this fits the int fields it guards (at most 2147483647), so a number
// that passes its check cannot overflow on conversion.
constexpr long maxCount = 1000000000;

const char* const description = "corvel-console - a simulated lighting console for Corvel\n"
                                "\n"
                                "Stands in for the console that the Corvel remote drives, so that Corvel can be\n"
                                "tried, tested and measured without one: answers discovery polls on UDP, serves\n"
                                "the TCP command channel, keeps a show (24 pages of 48 named recalls) and prints\n"
                                "one line per event until interrupted (Ctrl+C, SIGINT or SIGTERM). Lines typed\n"
                                "on its standard input change the show as the console's own operator would\n"
                                "(see Desk below). The events, the show file and the commands understood are\n"
                                "described in corvel-console(1).\n";

const char* const examples = "Examples:\n"
                             "  corvel-console                       the demo show on the usual ports\n"
                             "  corvel-console --show cues.txt       your own recall names\n"
                             "  corvel-console --port 0 --json       for a test: free port, JSON lines\n"
                             "  corvel-console --byte-delay 1500     a console too slow for Corvel\n"
                             "  corvel-console --reply-delay 200     a console far away: every reply\n"
                             "                                       200 ms after its query\n"
                             "  echo 'on 5' | corvel-console         recall 5 on from the start\n"
                             "  corvel-console --port 0 --name B     a second console beside the first:\n"
                             "                                       both answer polls on the same\n"
                             "                                       UDP port, lines begin with [B]\n"
                             "\n"
                             "Exit status: 0 after SIGINT or SIGTERM, 1 if a port cannot be opened\n"
                             "(a TCP port another console listens on, a UDP port held by a program\n"
                             "that does not share it), 2 for a bad argument or an unreadable show file.";

// Every option, once: parsing and the help text both come from here.
std::unique_ptr<CLI::App> makeApp (ConsoleOptions& o)
{
    auto app = std::make_unique<CLI::App> (description, "corvel-console");
    app->footer (Desk::helpText() + "\n" + examples);
    app->option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    app->get_formatter()->column_width (28);

    const auto port = numberIn (0, maxPort, "a port number");
    const auto defaultTcp = std::to_string (ConsoleOptions::defaultTcpPort);
    const auto defaultUdp = std::to_string (ConsoleOptions::defaultUdpPort);

    // Flags take no value: "--json=yes" is a mistake, not a way of saying true.
    auto flag = [&app] (const std::string& name, bool& value, const std::string& help)
    { return app->add_flag (name, value, help)->disable_flag_override(); };

    const auto portHelp = "TCP port of the command channel (default " + defaultTcp
                          + ");\n0 lets the system choose and the first line\nnames the chosen port. Each console on a\nmachine needs a port of its own.";
    app->add_option ("--port", o.tcpPort, portHelp)
        ->type_name ("N")
        ->check (port)
        ->group ("Network");
    app->add_option ("--udp-port", o.udpPort, "UDP port on which polls are answered\n(default " + defaultUdp + ", the port Corvel polls); 0 lets\nthe system choose. Consoles on one machine\nshare it: each answers every broadcast poll;\na poll sent to one address reaches one\nconsole.")
        ->type_name ("N")
        ->check (port)
        ->group ("Network");

    app->add_option ("--show", o.showFile, "Recall names from FILE, one per line: line 1 is\n"
                                           "recall 1 of page 1, line 49 recall 1 of page 2.\n"
                                           "Without it, a demo show.")
        ->type_name ("FILE")
        ->check (nonEmpty)
        ->group ("Show");
    flag ("--exclusive-recalls", o.exclusiveRecalls, "Firing a recall (on the wire or at the desk) or\n"
                                                     "putting one on puts every other recall of the\n"
                                                     "current page out.")
        ->group ("Show");

    app->add_option ("--name", o.name, "Begin each line with [TEXT] (with --json: a\n\"console\" key), to tell consoles apart.")
        ->type_name ("TEXT")
        ->check (printableName)
        ->group ("Output");
    flag ("--json", o.json, "One JSON object per line instead of readable\nlines, for scripts and tests.")
        ->group ("Output");
    flag ("-q,--quiet", o.quiet, "Print only the first (listening) and last\n(stopped) lines.")
        ->group ("Output");
    flag ("--hide-queries", o.hideQueries, "Print nothing for page and recall queries,\n"
                                           "which are still answered, so a client that\n"
                                           "keeps asking does not bury the other lines.")
        ->group ("Output");

    const std::string faults = "Faults (to test clients against a misbehaving console)";

    const auto delay = numberIn (0, maxDelayMs, "a delay in milliseconds");
    const auto delayLimits = "(default 0, at most " + std::to_string (maxDelayMs) + ")";

    auto replyDelayHelp = "Send each query's reply MS milliseconds after\nthat query arrived " + delayLimits + ":\n";
    replyDelayHelp += "a slow link, not a slow console, so replies\n"
                      "to queries that arrive together leave\n"
                      "together. With --byte-delay too, a reply's\n"
                      "first byte leaves MS plus one byte delay\n"
                      "after its query, each further byte one byte\n"
                      "delay after the one before it.";

    app->add_option ("--reply-delay", o.replyDelayMs, replyDelayHelp)
        ->type_name ("MS")
        ->check (delay)
        ->group (faults);
    app->add_option ("--byte-delay", o.byteDelayMs, "Wait MS milliseconds before each reply byte\n" + delayLimits + ".")
        ->type_name ("MS")
        ->check (delay)
        ->group (faults);
    flag ("--wrong-echo", o.wrongEcho, "Start query replies with a wrong echo byte (0x14\n"
                                       "for a page query, 0x16 for a recall query).")
        ->group (faults);
    app->add_option ("--close-after", o.closeAfterFrames, "Close each connection once it has sent N frames;\n"
                                                          "the Nth frame is acted on but gets no reply.")
        ->type_name ("N")
        ->check (numberIn (1, maxCount, "a frame count"))
        ->group (faults);
    flag ("--refuse-tcp", o.refuseTcp, "Do not listen on TCP: the advertised port\nrefuses connections.")
        ->group (faults);
    flag ("--ignore-flag", o.ignoreFlag, "Set the ignore flag (byte 18 = 0x01) in poll\nreplies.")
        ->group (faults);
    auto* endless = flag ("--endless-name", o.endlessName, "Answer recall queries with a name that never\nends.")
                        ->group (faults);
    app->add_option_function<std::string> (
           "--advertise-address",
           [&o] (const std::string& text)
           {
               uint32_t parsed = 0;
               ConsolePlatform::parseAddress (text, parsed);
               o.advertiseAddress = parsed;
           },
           "Advertise this IPv4 address in poll replies\ninstead of the interface's own.")
        ->type_name ("A.B.C.D")
        ->check (ipv4Address)
        ->group (faults);
    app->add_option_function<int> (
           "--advertise-port", [&o] (const int& p)
           { o.advertisePort = p; },
           "Advertise this TCP port in poll replies instead\nof the real one.")
        ->type_name ("N")
        ->check (port)
        ->group (faults);
    auto* stall = flag ("--stall-reply", o.stallReply, "Answer a page query with its echo byte only,\n"
                                                       "then send nothing more on that connection,\n"
                                                       "which stays open.")
                      ->group (faults);
    flag ("--close-mid-name", o.closeMidName, "Answer page queries in full; answer a recall\n"
                                              "query with its echo, the state and two name\n"
                                              "bytes, then close the connection.")
        ->excludes (stall)
        ->excludes (endless)
        ->group (faults);
    auto* flood = flag ("--flood-polls", o.floodPolls, "Answer no poll: flood the latest poll's source\n"
                                                       "with invalid datagrams (about one a millisecond).")
                      ->group (faults);
    app->add_option ("--answer-on-poll", o.answerOnPoll, "While flooding, also answer the Kth poll\n"
                                                         "(counted from 1) with one valid reply amid the\n"
                                                         "junk.")
        ->type_name ("K")
        ->check (numberIn (1, maxCount, "a poll count"))
        ->needs (flood)
        ->group (faults);

    app->set_help_flag ("-h,--help", "Show this help and exit.")->group ("Other");
    app->set_version_flag ("-V,--version", ConsoleOptions::versionText(), "Show the version and exit.")->group ("Other");

    return app;
}
} // namespace

ConsoleOptions::Outcome ConsoleOptions::parse (int argc, const char* const* argv, std::string& error)
{
    auto app = makeApp (*this);

    // The order of the handlers matters: CLI11 derives the help and version exceptions from
    // ParseError, so catching that first would report --help as a bad argument.
    try
    {
        // argv[0] is taken as the program's name and skipped, so argv must be passed whole, as
        // main() receives it.
        app->parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        return Outcome::showHelp;
    }
    catch (const CLI::CallForVersion&)
    {
        // The text carried by the exception is dropped; versionText() gives the same text to
        // whoever prints it.
        return Outcome::showVersion;
    }
    catch (const CLI::ParseError& e)
    {
        // CLI11 puts the option's name before the validator's text, so "--port 70000" gives:
        // --port: needs a port number from 0 to 65535, not '70000'.
        error = e.what();
        return Outcome::badArgument;
    }

    return Outcome::run;
}

std::string ConsoleOptions::versionText()
{
    return std::string ("corvel-console ") + CorvelVersion::appVersion + "\n";
}

std::string ConsoleOptions::helpText()
{
    // Only there for the options to refer to: nothing is parsed, so its fields are never written.
    // Declared first, it outlives the temporary app.
    ConsoleOptions unused;
    return makeApp (unused)->help();
}
