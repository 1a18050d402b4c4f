#pragma once

#include "ConsolePlatform.h"
#include "ConsoleShow.h"
#include "EventLog.h"
#include "LineReader.h"

#include <string>

/** The console's own desk: lines on standard input change the show as the
    console's operator would, and each change is printed as an event.

    Recalls are numbered 1 to 48 and pages 1 to 24, as Corvel's window and
    the events count them (the wire and the JSON count from 0); recall
    commands act on the current page. A line the desk cannot carry out is reported and changes
    nothing; the end of the input only ends the desk.
*/
class Desk final
{
public:
    /** Longer lines are refused, so the input cannot make the console hoard memory. */
    static constexpr size_t maxLineBytes = 1024;

    /** Reads lines from standard input; leaves a terminal alone whose
        foreground the console does not hold (reading it would stop the
        console).
    */
    Desk (ConsoleShow& show, EventLog& log);

    /** True when the desk reads a terminal, where someone may type. */
    bool readsTerminal() const;

    /** Reports a desk that reads nothing from the start. Call once the
        listening line is out.
    */
    void start();

    /** The handle to wait for, noHandle once the desk reads no more. */
    ConsolePlatform::Handle getInput() const { return input.getHandle(); }

    /** Reads the input once and carries out the lines completed. */
    void handleReadable();

    /** Carries out one line; a blank line does nothing. */
    void perform (const std::string& line);

    /** The commands, as the help command and --help print them. */
    static std::string helpText();

private:
    void refuse (const std::string& line, const std::string& message);
    void reportRecall (const std::string& line, const char* command, int recall, bool changed, const std::vector<int>& putOut);
    void reportEnd();

    LineReader input;
    ConsoleShow& show;
    EventLog& log;
};
