#include "EventLog.h"

namespace
{
// Names come from show files in any encoding: invalid UTF-8 is replaced, never thrown at.
std::string toLine (const Json& json)
{
    return json.dump (-1, ' ', false, Json::error_handler_t::replace);
}
} // namespace

EventLog::EventLog (Style s, bool q, const std::string& n, std::FILE* o)
    : style (s), quiet (q), name (n), out (o)
{
}

void EventLog::event (const std::string& text, const Json& json)
{
    if (! quiet)
        print (text, json);
}

void EventLog::milestone (const std::string& text, const Json& json)
{
    print (text, json);
}

void EventLog::print (const std::string& text, const Json& json)
{
    // Some events are told in JSON only; their readable form comes with a later line.
    if (style == Style::text && text.empty())
        return;

    std::string line;

    if (style == Style::json && name.empty())
    {
        line = toLine (json);
    }
    else if (style == Style::json)
    {
        auto named = json;
        named["console"] = name;
        line = toLine (named);
    }
    else if (name.empty())
    {
        line = text;
    }
    else
    {
        // Every line of a text of several lines (the desk's help) carries the name.
        const auto prefix = "[" + name + "] ";

        for (size_t start = 0;;)
        {
            const auto end = text.find ('\n', start);
            line += prefix + text.substr (start, end - start);

            if (end == std::string::npos)
                break;

            line += '\n';
            start = end + 1;
        }
    }

    line += '\n';

    std::fwrite (line.data(), 1, line.size(), out);
    std::fflush (out);
}

std::string EventLog::quote (const std::string& text)
{
    return toLine (Json (text));
}

std::string EventLog::hex (const std::vector<uint8_t>& bytes, size_t maxBytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result;

    for (size_t i = 0; i < bytes.size() && i < maxBytes; ++i)
    {
        if (i > 0)
            result += ' ';

        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 0x0F];
    }

    if (bytes.size() > maxBytes)
        result += " ...";

    return result;
}

std::string EventLog::wireNumber (int number)
{
    return "[wire " + std::to_string (number) + "]";
}

std::string EventLog::recallState (int recall, const std::string& name, bool active, const std::vector<int>& putOut, bool withWireNumber)
{
    auto text = "recall " + std::to_string (operatorNumber (recall)) + (withWireNumber ? " " + wireNumber (recall) : std::string())
                + " " + quote (name) + " -> " + (active ? "active" : "inactive");

    for (size_t i = 0; i < putOut.size(); ++i)
        text += (i == 0 ? ", put out: recall " : ", recall ") + std::to_string (operatorNumber (putOut[i]));

    return text;
}
