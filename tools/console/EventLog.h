#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/** One event for --json: keys stay in the order they were written. */
using Json = nlohmann::ordered_json;

/** Prints the console's events to stdout, one line each, flushed at once:
    readable text for operators, or JSON objects with --json. A console given
    a name (--name) begins each readable line with it in brackets and adds it
    to each JSON object as "console", so that the lines of several consoles
    can be told apart.
*/
class EventLog final
{
public:
    enum class Style
    {
        text,
        json
    };

    EventLog (Style style, bool quiet, const std::string& name = {}, std::FILE* out = stdout);

    /** Prints an everyday event; suppressed by --quiet. An empty text prints
        nothing in text style (the JSON line is still printed).
    */
    void event (const std::string& text, const Json& json);

    /** Prints an event that --quiet keeps (start-up and shut-down). */
    void milestone (const std::string& text, const Json& json);

    bool isJson() const { return style == Style::json; }

    /** Text as a quoted JSON string, for names in readable lines. */
    static std::string quote (const std::string& text);

    /** Bytes as spaced hex pairs ("FF 14 00"), cut after maxBytes with "...". */
    static std::string hex (const std::vector<uint8_t>& bytes, size_t maxBytes = 24);

    /** The number a person reads and types for the wire's 0: recalls (1 to
        48) and pages (1 to 24) are counted from 1 wherever text is read or
        typed, as the operator counts them; the wire and the JSON count from 0.
    */
    static constexpr int firstOperatorNumber = 1;

    /** A number of the wire (from 0) as a person counts it. */
    static constexpr int operatorNumber (int wireNumber) { return wireNumber + firstOperatorNumber; }

    /** The wire's number in brackets, to follow the operator's: "[wire 5]". */
    static std::string wireNumber (int number);

    /** A recall's state after a change, numbered as the operator counts:
        recall 4 "Stage Wash Warm" -> active, and the recalls the change put
        out, if any; withWireNumber adds the wire's number after the first.
    */
    static std::string recallState (int recall, const std::string& name, bool active, const std::vector<int>& putOut, bool withWireNumber);

private:
    void print (const std::string& text, const Json& json);

    Style style;
    bool quiet;
    std::string name;
    std::FILE* out;
};
