#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** Builds one flat JSON object, key by key, for the console's --json output.

    Keys are written in the order they are added; strings are escaped, bytes
    above 0x7F pass through unchanged.
*/
class JsonObject final
{
public:
    JsonObject& add (const std::string& key, const std::string& value);
    JsonObject& add (const std::string& key, const char* value);
    JsonObject& add (const std::string& key, long long value);
    JsonObject& add (const std::string& key, int value) { return add (key, (long long) value); }
    JsonObject& add (const std::string& key, bool value);
    JsonObject& addBytes (const std::string& key, const std::vector<uint8_t>& bytes);

    /** The object as one line of text, without a line ending. */
    std::string toString() const;

    static std::string quote (const std::string& text);

private:
    void addRaw (const std::string& key, const std::string& json);

    std::string body;
};
