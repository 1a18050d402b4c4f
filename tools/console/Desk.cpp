#include "Desk.h"

#include <algorithm>

namespace
{
// perform switches on these values, so a new one needs both a row in commands and a case there.
enum class Command
{
    on,
    off,
    fire,
    name,
    page,
    help
};

// Says what has to follow the command word. It decides which range the number is checked against,
// whether text may follow it, and how the help shows the usage.
enum class Argument
{
    none,
    recall,
    page,
    recallAndText
};

struct CommandInfo
{
    Command command;
    const char* word;
    Argument argument;
    const char* does;
};

// The whole language: parsing and the help text both come from here.
const CommandInfo commands[] = {
    { Command::on, "on", Argument::recall, "put recall N on" },
    { Command::off, "off", Argument::recall, "put recall N off" },
    { Command::fire, "fire", Argument::recall, "fire recall N: on if it is off, off if it is on" },
    { Command::name, "name", Argument::recallAndText, "rename recall N to TEXT (spaces allowed; no TEXT: no name)" },
    { Command::page, "page", Argument::page, "make page N the current page" },
    { Command::help, "help", Argument::none, "list these commands" },
};

// Both ends are included in the range.
struct Range
{
    const char* what;
    int lowest;
    int highest;
};

// As the operator counts, from 1; the show and the wire count from 0.
const Range recallRange { "a recall number", EventLog::operatorNumber (0), EventLog::operatorNumber (ConsoleShow::recallsPerPage - 1) };
const Range pageRange { "a page number", EventLog::operatorNumber (0), EventLog::operatorNumber (ConsoleShow::numPages - 1) };

// How much of a refused line's start an event quotes.
constexpr size_t quotedStartBytes = 40;

const char* const blanks = " \t";

// Blanks inside the text are kept, so a name may hold several words.
std::string trim (const std::string& text)
{
    const auto start = text.find_first_not_of (blanks);

    // Without this return, text of nothing but blanks would make substr throw, as its start would
    // be past the end.
    if (start == std::string::npos)
        return {};

    return text.substr (start, text.find_last_not_of (blanks) - start + 1);
}

// Splits the first word off text (trimmed), leaving the rest, trimmed, in text.
std::string takeWord (std::string& text)
{
    // If there is no blank, end is npos and the word is the whole text. The rest is then set to
    // empty explicitly, because substr(npos) would throw. "3 Blue Wash" gives "3" and leaves "Blue
    // Wash".
    const auto end = text.find_first_of (blanks);
    const auto word = text.substr (0, end);
    text = end == std::string::npos ? std::string() : trim (text.substr (end));
    return word;
}

// The word is a copy, so lowering its case leaves the caller's spelling for the error message.
// Only A to Z are changed, whatever the locale.
const CommandInfo* findCommand (std::string word)
{
    std::transform (word.begin(), word.end(), word.begin(), [] (unsigned char c)
        { return (char) (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });

    for (const auto& c : commands)
        if (word == c.word)
            return &c;

    return nullptr;
}

std::string rangeText (const Range& range)
{
    return std::string (range.what) + " from " + std::to_string (range.lowest) + " to " + std::to_string (range.highest);
}

// Decimal digits only, so "3.0", "+3" and "0x3" are mistakes rather than guesses.
bool parseNumber (const std::string& word, const Range& range, int& number)
{
    // Nine digits reach at most 999999999, below the limit of a 32-bit int, so std::stoi cannot
    // throw here. Leading zeros pass: "007" is 7.
    constexpr size_t maxDigits = 9; // fits an int

    if (word.empty() || word.size() > maxDigits || word.find_first_not_of ("0123456789") != std::string::npos)
        return false;

    number = std::stoi (word);
    // number is written even when it is out of range, so it should be used only after a true
    // result.
    return number >= range.lowest && number <= range.highest;
}

std::string argumentsText (Argument argument)
{
    switch (argument)
    {
        case Argument::none:
            return "";
        case Argument::recall:
        case Argument::page:
            return "N";
        case Argument::recallAndText:
            return "N TEXT";
    }

    return "";
}
} // namespace

Desk::Desk (ConsoleShow& s, EventLog& l)
    : input (maxLineBytes), show (s), log (l)
{
    // A read from a terminal in the background stops the process (or fails, with SIGTTIN ignored).
    if (ConsolePlatform::isStandardInputInBackground())
        input.end ("the console runs in the background of its terminal");
}

bool Desk::readsTerminal() const
{
    return input.getHandle() != ConsolePlatform::noHandle && ConsolePlatform::isStandardInputTerminal();
}

std::string Desk::helpText()
{
    std::string text = "Desk: lines on standard input play the console's own operator:\n";

    for (const auto& c : commands)
    {
        auto usage = std::string (c.word) + " " + argumentsText (c.argument);
        usage.resize (std::max<size_t> (usage.size(), 14), ' ');
        text += "  " + usage + c.does + "\n";
    }

    return text + "Recalls are numbered " + std::to_string (recallRange.lowest) + " to " + std::to_string (recallRange.highest)
           + " and pages " + std::to_string (pageRange.lowest) + " to " + std::to_string (pageRange.highest)
           + ", as Corvel's window\nand the events count them (the wire's own numbers, from 0, follow as\n\"[wire N]\"). "
           + "Recall commands act on the current page. A bad line is\nreported and changes nothing; the end of the input ends only the desk.\n";
}

// Reports an input that had already ended before the loop began, such as one the constructor
// ended, since that is not logged at the time.
void Desk::start()
{
    if (input.hasEnded())
        reportEnd();
}

// Performs the lines first and reports the end afterwards, so commands that arrive together with
// the end of the input still take effect.
void Desk::handleReadable()
{
    for (const auto& line : input.read())
    {
        // An overlong line is refused whole and never performed in part; the event quotes its
        // first 40 bytes.
        if (line.tooLong)
            refuse (line.text.substr (0, quotedStartBytes) + "...", "longer than " + std::to_string (maxLineBytes) + " bytes");
        else
            perform (line.text);
    }

    if (input.hasEnded())
        reportEnd();
}

void Desk::perform (const std::string& line)
{
    auto rest = trim (line);

    if (rest.empty())
        return;

    const auto word = takeWord (rest);
    const auto* command = findCommand (word);

    if (command == nullptr)
        return refuse (line, "unknown command " + EventLog::quote (word) + "; help lists the commands");

    int number = 0; // as typed, from 1
    int wire = 0; // the show's and the wire's number, from 0

    if (command->argument != Argument::none)
    {
        const auto& range = command->argument == Argument::page ? pageRange : recallRange;
        const auto numberWord = takeWord (rest);

        if (! parseNumber (numberWord, range, number))
            return refuse (line, std::string (command->word) + " needs " + rangeText (range) + (numberWord.empty() ? std::string() : ", not " + EventLog::quote (numberWord)));

        wire = number - EventLog::firstOperatorNumber;
    }

    if (command->argument != Argument::recallAndText && ! rest.empty())
        return refuse (line, std::string (command->word) + " takes " + (command->argument == Argument::none ? "nothing" : "one number") + ", not also " + EventLog::quote (rest));

    switch (command->command)
    {
        case Command::on:
        case Command::off:
        {
            const bool active = command->command == Command::on;
            const bool changed = show.isRecallActive (wire) != active;
            reportRecall (line, command->word, wire, changed, show.setRecallActive (wire, active).value_or (std::vector<int>()));
            return;
        }

        case Command::fire:
            reportRecall (line, command->word, wire, true, show.fireRecall (wire).value_or (std::vector<int>()));
            return;

        case Command::name:
        {
            // A NUL would end the name early on the wire.
            if (rest.find ('\0') != std::string::npos)
                return refuse (line, "a name cannot hold a NUL byte");

            const auto previous = show.getRecallName (wire);
            show.setRecallName (wire, rest);
            log.event ("desk: recall " + std::to_string (number) + " " + EventLog::quote (previous) + " renamed " + EventLog::quote (rest),
                Json { { "event", "desk" }, { "line", line }, { "command", command->word }, { "recall", wire }, { "page", show.getPage() }, { "name", rest }, { "previous", previous }, { "changed", rest != previous } });
            return;
        }

        case Command::page:
        {
            const int previous = show.getPage();
            const int page = wire;
            show.setPage (page);
            log.event ("desk: page set " + std::to_string (number),
                Json { { "event", "desk" }, { "line", line }, { "command", command->word }, { "page", page }, { "previous", previous }, { "changed", page != previous } });
            return;
        }

        case Command::help:
        {
            const auto text = helpText();
            Json lines = Json::array();

            for (size_t start = 0, end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back (text.substr (start, end - start));

            log.event (text.substr (0, text.size() - 1), Json { { "event", "deskHelp" }, { "text", lines } });
            return;
        }
    }
}

void Desk::reportRecall (const std::string& line, const char* command, int recall, bool changed, const std::vector<int>& putOut)
{
    const auto name = show.getRecallName (recall);
    const bool active = show.isRecallActive (recall);

    log.event ("desk: " + EventLog::recallState (recall, name, active, putOut, false) + (changed ? "" : " (already)"),
        Json { { "event", "desk" }, { "line", line }, { "command", command }, { "recall", recall }, { "page", show.getPage() }, { "name", name }, { "active", active }, { "changed", changed }, { "putOut", putOut } });
}

void Desk::refuse (const std::string& line, const std::string& message)
{
    log.event ("desk: " + EventLog::quote (line) + " ignored: " + message,
        Json { { "event", "deskError" }, { "line", line }, { "message", message } });
}

void Desk::reportEnd()
{
    log.event ("desk: standard input no longer read (" + input.getEndReason() + "); the console serves on",
        Json { { "event", "deskEnded" }, { "reason", input.getEndReason() } });
}
