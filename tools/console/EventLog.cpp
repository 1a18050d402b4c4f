#include "EventLog.h"

EventLog::EventLog (Style s, bool q, std::FILE* o)
    : style (s), quiet (q), out (o)
{
}

void EventLog::event (const std::string& text, const JsonObject& json)
{
    if (! quiet)
        print (text, json);
}

void EventLog::milestone (const std::string& text, const JsonObject& json)
{
    print (text, json);
}

void EventLog::print (const std::string& text, const JsonObject& json)
{
    // Some events are told in JSON only; their readable form comes with a later line.
    if (style == Style::text && text.empty())
        return;

    const auto line = (style == Style::json ? json.toString() : text) + "\n";
    std::fwrite (line.data(), 1, line.size(), out);
    std::fflush (out);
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
