#include "JsonObject.h"

#include <cstdio>

JsonObject& JsonObject::add (const std::string& key, const std::string& value)
{
    addRaw (key, quote (value));
    return *this;
}

JsonObject& JsonObject::add (const std::string& key, const char* value)
{
    return add (key, std::string (value));
}

JsonObject& JsonObject::add (const std::string& key, long long value)
{
    addRaw (key, std::to_string (value));
    return *this;
}

JsonObject& JsonObject::add (const std::string& key, bool value)
{
    addRaw (key, value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::addBytes (const std::string& key, const std::vector<uint8_t>& bytes)
{
    std::string list = "[";

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (i > 0)
            list += ',';

        list += std::to_string ((int) bytes[i]);
    }

    addRaw (key, list + "]");
    return *this;
}

std::string JsonObject::toString() const
{
    return "{" + body + "}";
}

std::string JsonObject::quote (const std::string& text)
{
    std::string result = "\"";

    for (const char c : text)
    {
        switch (c)
        {
            case '"':
                result += "\\\"";
                break;
            case '\\':
                result += "\\\\";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\r':
                result += "\\r";
                break;
            case '\t':
                result += "\\t";
                break;
            default:
                if ((unsigned char) c < 0x20 || c == 0x7F)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) c);
                    result += escaped;
                }
                else
                {
                    result += c;
                }
        }
    }

    return result + "\"";
}

void JsonObject::addRaw (const std::string& key, const std::string& json)
{
    if (! body.empty())
        body += ',';

    body += quote (key) + ":" + json;
}
