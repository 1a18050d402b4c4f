#pragma once

#include "JsonObject.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/** Prints the console's events to stdout, one line each, flushed at once:
    readable text for operators, or JSON objects with --json.
*/
class EventLog final
{
public:
    enum class Style
    {
        text,
        json
    };

    EventLog (Style style, bool quiet, std::FILE* out = stdout);

    /** Prints an everyday event; suppressed by --quiet. An empty text prints
        nothing in text style (the JSON line is still printed).
    */
    void event (const std::string& text, const JsonObject& json);

    /** Prints an event that --quiet keeps (start-up and shut-down). */
    void milestone (const std::string& text, const JsonObject& json);

    bool isJson() const { return style == Style::json; }

    /** Bytes as spaced hex pairs ("FF 14 00"), cut after maxBytes with "...". */
    static std::string hex (const std::vector<uint8_t>& bytes, size_t maxBytes = 24);

private:
    void print (const std::string& text, const JsonObject& json);

    Style style;
    bool quiet;
    std::FILE* out;
};
