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

    /** The number that "[page N]" gives the wire's page 0: the operator counts pages from 1. */
    static constexpr int firstOperatorPage = 1;

    /** A page (counted from 0, as on the wire) as the operator sees it: "[page 6]" for page 5. */
    static std::string operatorPage (int page);

    /** A recall's state after a change: recall 3 "Stage Wash Warm" -> active,
        and the recalls the change put out, if any.
    */
    static std::string recallState (int recall, const std::string& name, bool active, const std::vector<int>& putOut);

private:
    void print (const std::string& text, const Json& json);

    Style style;
    bool quiet;
    std::string name;
    std::FILE* out;
};
