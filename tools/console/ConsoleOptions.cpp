#include "ConsoleOptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>

#ifndef CORVEL_VERSION
#define CORVEL_VERSION "unknown"
#endif

namespace
{
bool parseNumber (const std::string& text, long minimum, long maximum, long& result)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;

    errno = 0;
    char* end = nullptr;
    const auto value = std::strtol (text.c_str(), &end, 10);

    if (errno != 0 || end == nullptr || *end != '\0')
        return false;

    if (value < minimum || value > maximum)
        return false;

    result = value;
    return true;
}
} // namespace

ConsoleOptions::Outcome ConsoleOptions::parse (int argc, const char* const* argv, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;

        if (arg.rfind ("--", 0) == 0)
        {
            const auto equals = arg.find ('=');

            if (equals != std::string::npos)
            {
                inlineValue = arg.substr (equals + 1);
                arg = arg.substr (0, equals);
            }
        }

        // Fetches the value of an option that takes one, from "--opt=V" or the next argument.
        auto takeValue = [&] (std::string& value) -> bool
        {
            if (inlineValue)
            {
                value = *inlineValue;
                return true;
            }

            if (i + 1 >= argc)
            {
                error = "option " + arg + " needs a value";
                return false;
            }

            value = argv[++i];
            return true;
        };

        auto takeNumber = [&] (long minimum, long maximum, const char* what, long& result) -> bool
        {
            std::string value;

            if (! takeValue (value))
                return false;

            if (! parseNumber (value, minimum, maximum, result))
            {
                error = "option " + arg + " needs " + what + " from " + std::to_string (minimum)
                        + " to " + std::to_string (maximum) + ", not '" + value + "'";
                return false;
            }

            return true;
        };

        auto rejectValue = [&]() -> bool
        {
            if (! inlineValue)
                return true;

            error = "option " + arg + " takes no value";
            return false;
        };

        long number = 0;

        if (arg == "-h" || arg == "--help")
        {
            return Outcome::showHelp;
        }
        else if (arg == "-V" || arg == "--version")
        {
            return Outcome::showVersion;
        }
        else if (arg == "--port")
        {
            if (! takeNumber (0, 65535, "a port number", number))
                return Outcome::badArgument;

            tcpPort = (int) number;
        }
        else if (arg == "--udp-port")
        {
            if (! takeNumber (0, 65535, "a port number", number))
                return Outcome::badArgument;

            udpPort = (int) number;
        }
        else if (arg == "--show")
        {
            if (! takeValue (showFile))
                return Outcome::badArgument;

            if (showFile.empty())
            {
                error = "option --show needs a file name";
                return Outcome::badArgument;
            }
        }
        else if (arg == "--json")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            json = true;
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            quiet = true;
        }
        else if (arg == "--byte-delay")
        {
            if (! takeNumber (0, 60000, "a delay in milliseconds", number))
                return Outcome::badArgument;

            byteDelayMs = (int) number;
        }
        else if (arg == "--wrong-echo")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            wrongEcho = true;
        }
        else if (arg == "--close-after")
        {
            if (! takeNumber (1, 1000000000, "a frame count", number))
                return Outcome::badArgument;

            closeAfterFrames = (int) number;
        }
        else if (arg == "--refuse-tcp")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            refuseTcp = true;
        }
        else if (arg == "--ignore-flag")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            ignoreFlag = true;
        }
        else if (arg == "--endless-name")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            endlessName = true;
        }
        else if (arg == "--advertise-address")
        {
            std::string value;

            if (! takeValue (value))
                return Outcome::badArgument;

            in_addr parsed {};

            if (inet_pton (AF_INET, value.c_str(), &parsed) != 1)
            {
                error = "option --advertise-address needs an IPv4 address like 192.168.1.20, not '" + value + "'";
                return Outcome::badArgument;
            }

            advertiseAddress = ntohl (parsed.s_addr);
        }
        else if (arg == "--advertise-port")
        {
            if (! takeNumber (0, 65535, "a port number", number))
                return Outcome::badArgument;

            advertisePort = (int) number;
        }
        else if (arg == "--stall-reply")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            stallReply = true;
        }
        else if (arg == "--close-mid-name")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            closeMidName = true;
        }
        else if (arg == "--flood-polls")
        {
            if (! rejectValue())
                return Outcome::badArgument;

            floodPolls = true;
        }
        else if (arg == "--answer-on-poll")
        {
            if (! takeNumber (1, 1000000000, "a poll count", number))
                return Outcome::badArgument;

            answerOnPoll = (int) number;
        }
        else if (arg.rfind ("-", 0) == 0)
        {
            error = "unknown option '" + arg + "'";
            return Outcome::badArgument;
        }
        else
        {
            error = "unexpected argument '" + arg + "'";
            return Outcome::badArgument;
        }
    }

    if (answerOnPoll > 0 && ! floodPolls)
    {
        error = "option --answer-on-poll needs --flood-polls";
        return Outcome::badArgument;
    }

    if (closeMidName && (stallReply || endlessName))
    {
        error = std::string ("option --close-mid-name excludes ") + (stallReply ? "--stall-reply" : "--endless-name");
        return Outcome::badArgument;
    }

    return Outcome::run;
}

std::string ConsoleOptions::versionText()
{
    return std::string ("corvel-console ") + CORVEL_VERSION + "\n";
}

std::string ConsoleOptions::helpText()
{
    return R"HELP(corvel-console - a simulated lighting console for Corvel

Usage: corvel-console [OPTIONS]

Stands in for the lighting console that the Corvel remote drives, so that
Corvel can be tried, tested and measured without one. It answers Corvel's
discovery polls on UDP, serves the TCP command channel to any number of
clients at once, keeps a small show (24 pages of 48 named recalls, the grand
master and the active sequence) and prints one line for every event.
It runs until interrupted (Ctrl+C, SIGINT or SIGTERM).

Network:
  --port N              TCP port of the command channel (default 6455).
                        0 lets the system choose; the chosen port is printed
                        on the first line.
  --udp-port N          UDP port on which polls are answered (default 6454,
                        the port Corvel polls; change it only for special
                        setups). 0 lets the system choose.
  Both ports are opened on every local interface (0.0.0.0). A poll is
  answered with the address of the interface it arrived on.

Show:
  --show FILE           Load recall names from FILE, a plain text file with
                        one name per line: line 1 is recall 0 of page 1,
                        line 48 recall 47 of page 1, line 49 recall 0 of
                        page 2, and so on (1152 names fill all 24 pages).
                        An empty line leaves that recall unnamed; recalls
                        past the end of the file have no name; lines after
                        the 1152nd are ignored. Without --show a built-in
                        demo show is loaded (page 1 is the main show).
  The show starts on page 1 with every recall inactive, the grand master at
  0 and the sequence stopped. Firing a recall toggles it on the current page.
  A page set to 24 or more (on the wire) is ignored and the page stays.
  A query for a recall number of 48 or more answers inactive with no name.

Output:
  (default)             One readable line per event, for operators.
  --json                One JSON object per line instead, for scripts and
                        tests (see below).
  -q, --quiet           Print only the first (listening) and last (stopped)
                        lines.
  Pages and recalls are printed as they travel on the wire, counted from 0;
  the page as the operator sees it (counted from 1) follows in brackets.

Faults (to test clients against a misbehaving console):
  --byte-delay MS       Wait MS milliseconds before each reply byte
                        (default 0, at most 60000).
  --wrong-echo          Start query replies with a wrong echo byte
                        (0x14 for a page query, 0x16 for a recall query).
  --close-after N       Close each connection once it has sent N frames; the
                        Nth frame is acted on but gets no reply.
  --refuse-tcp          Do not listen on TCP: the advertised port refuses
                        connections (with --port 0 a free port is chosen
                        and then closed).
  --ignore-flag         Set the ignore flag (byte 18 = 0x01) in poll replies.
  --endless-name        Answer recall queries with a name that never ends:
                        name bytes keep coming while the client stays
                        connected (later replies on that connection are
                        never sent).
  --advertise-address A.B.C.D
                        Advertise this IPv4 address in poll replies instead
                        of the interface's own.
  --advertise-port N    Advertise this TCP port in poll replies instead of
                        the real one.
  --stall-reply         Answer a page query with its echo byte only, then
                        send nothing more on that connection, which stays
                        open. The disconnected event tells how long the
                        client waited (stalledMs).
  --close-mid-name      Answer page queries in full; answer a recall query
                        with its echo, the state and the first two name
                        bytes, then close the connection ("closed mid-name").
  --flood-polls         Answer no poll: flood the source of the latest poll
                        with invalid datagrams (about one a millisecond)
                        until the next poll comes or the console stops.
  --answer-on-poll K    With --flood-polls: also answer the Kth poll
                        (counted from 1), amid the junk, with one valid
                        reply naming this console.

Other:
  -h, --help            Show this help and exit.
  -V, --version         Show the version and exit.
  Options with a value also accept the form --option=VALUE.

Commands understood (6-byte frames FF CODE A1hi A1lo A2hi A2lo, 7-bit halves):
  00 grand master level   01 grand master fade (signed 14-bit rate)
  03 sequence: 0 stop, 1 reverse, 2 bally, 3 forward, 4 step
  0F tap   12 page set   13 page query (answer 13 HI LO)
  14 fire recall   15 recall query (answer 15 STATE NAME... 00)
  Only the two queries are answered. Bytes outside a frame (before an FF,
  or an FF whose argument bytes are not all below 0x80) are skipped and
  reported.

Readable output, for example:
  listening on TCP port 6455, polls on UDP port 6454, demo show (24 pages x 48 recalls). Ctrl+C stops.
  client connected 127.0.0.1:40000
  recall 28 "Fog Burst" -> active
  gm level 8192
  gm fade -3 (fading down)
  page set 5 [page 6]
  sequence forward
  tap
  page query -> 5 [page 6]
  recall query 5 -> "Blue Chase" inactive
  skipped 2 bytes from 127.0.0.1:40000: 01 02 (outside a frame)
  poll from 127.0.0.1:5555 answered as 127.0.0.1:6455
  client disconnected 127.0.0.1:40000 (closed by client)
  console stopped

JSON output: one object per line, always with an "event" key; peers and
addresses are "a.b.c.d:port" texts, byte lists are arrays of numbers.
  listening     tcpPort, udpPort, tcpOpen (false with --refuse-tcp),
                show ("demo" or the file name), pid. Always the first line.
  connected     peer
  disconnected  peer, reason ("closed by client", "connection error: ...",
                "write failed: ...", "closed by the console: --close-after N
                reached", "closed mid-name"); stalledMs (milliseconds from
                the stall to the close) after --stall-reply stalled it
  frame         peer, bytes (the 6 bytes), code, first, second (the decoded
                14-bit arguments), command, and per command:
                  "gmLevel" level; "gmFade" rate (signed: 0x3FFD is -3);
                  "sequence" motion ("stop", "reverse", "bally", "forward",
                  "step" or "unknown"); "tap" taps (count so far);
                  "pageSet" page, applied (false for 24 and above);
                  "pageQuery"; "recall" recall, page, applied, name, active
                  (the state after the toggle); "recallQuery" recall;
                  "unknown"
  query         peer, kind ("page" or "recall"), reply (the bytes sent),
                wrongEcho, and page (kind "page"), or recall, page, name,
                active, endless (kind "recall"); cut ("stall" or
                "mid-name") when the reply was cut short. Follows its
                frame line.
  unanswered    peer, kind: a query cut off by --close-after or after a
                stall
  skipped       peer, bytes, reason ("outside a frame" or "argument byte
                above 0x7F")
  poll          from, bytes, answered; when answered: to (the local
                address it arrived on), advertised, reply (the 20 bytes);
                when not: reason (and size)
  flooded       to, datagrams: the end of one poll source's flood
                (--flood-polls)
  error         message (the event loop failed)
  stopped       signal ("SIGINT" or "SIGTERM"). Always the last line.
For example:
  {"event":"listening","tcpPort":6455,"udpPort":6454,"tcpOpen":true,"show":"demo","pid":4242}
  {"event":"connected","peer":"127.0.0.1:40000"}
  {"event":"frame","peer":"127.0.0.1:40000","bytes":[255,20,0,28,0,0],"code":20,"first":28,"second":0,"command":"recall","recall":28,"page":0,"applied":true,"name":"Fog Burst","active":true}
  {"event":"frame","peer":"127.0.0.1:40000","bytes":[255,19,0,0,0,0],"code":19,"first":0,"second":0,"command":"pageQuery"}
  {"event":"query","kind":"page","page":0,"wrongEcho":false,"peer":"127.0.0.1:40000","reply":[19,0,0]}
  {"event":"poll","from":"127.0.0.1:5555","to":"127.0.0.1","bytes":[84,69,86,82,79,108,112,0,64,0,0,1],"answered":true,"advertised":"127.0.0.1:6455","reply":[84,69,86,82,79,108,112,0,65,0,0,1,127,0,0,1,25,55,0,0]}
  {"event":"stopped","signal":"SIGTERM"}

Examples:
  corvel-console                       the demo show on the usual ports
  corvel-console --show cues.txt       your own recall names
  corvel-console --port 0 --json       for a test: free port, JSON lines
  corvel-console --byte-delay 1500     a console too slow for Corvel

Exit status: 0 after SIGINT or SIGTERM, 1 if a port cannot be opened,
2 for a bad argument or an unreadable show file.
)HELP";
}
