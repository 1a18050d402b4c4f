#include "RemoteMessage.h"

#include <nlohmann/json.hpp>

#include <array>

namespace
{
using Json = nlohmann::json;

struct Name
{
    const char* cmd;
    const char* action; // gm's action, or null
    RemoteMessage::Kind kind;
};

// Each command without numbers, by its words on the wire.
constexpr Name plainCommands[] = {
    { "stop", nullptr, RemoteMessage::Kind::stop },
    { "tap", nullptr, RemoteMessage::Kind::tap },
    { "step", nullptr, RemoteMessage::Kind::step },
    { "forward", nullptr, RemoteMessage::Kind::forward },
    { "reverse", nullptr, RemoteMessage::Kind::reverse },
    { "bounce", nullptr, RemoteMessage::Kind::bounce },
    { "gm", "fullon", RemoteMessage::Kind::gmFullOn },
    { "gm", "fadeon", RemoteMessage::Kind::gmFadeOn },
    { "gm", "fadeoff", RemoteMessage::Kind::gmFadeOff },
    { "gm", "fulloff", RemoteMessage::Kind::gmFullOff },
};

// A whole number small enough to check, from any of the JSON number kinds.
std::optional<int> smallInteger (const Json& value)
{
    if (value.is_number_unsigned())
    {
        const auto number = *value.get_ptr<const Json::number_unsigned_t*>();
        return number <= 1000u ? std::optional<int> ((int) number) : std::nullopt;
    }

    if (value.is_number_integer())
    {
        const auto number = *value.get_ptr<const Json::number_integer_t*>();
        return number >= -1000 && number <= 1000 ? std::optional<int> ((int) number) : std::nullopt;
    }

    return std::nullopt;
}

std::optional<int> integerIn (const Json& object, const char* key, int lowest, int highest)
{
    const auto found = object.find (key);

    if (found == object.end())
        return std::nullopt;

    const auto number = smallInteger (*found);
    return number.has_value() && *number >= lowest && *number <= highest ? number : std::nullopt;
}

const std::string* stringField (const Json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() ? found->get_ptr<const std::string*>() : nullptr;
}

std::optional<RemoteMessage::Command> readObject (const Json& message)
{
    using Kind = RemoteMessage::Kind;

    const auto* cmd = stringField (message, "cmd");

    if (cmd == nullptr)
        return std::nullopt;

    RemoteMessage::Command command;

    if (*cmd == "recall")
    {
        const auto n = integerIn (message, "n", 1, ConsoleMirror::numRecalls);

        if (! n.has_value() || message.size() != 2)
            return std::nullopt;

        command.kind = Kind::recall;
        command.number = *n;
        return command;
    }

    if (*cmd == "page")
    {
        if (message.size() != 2)
            return std::nullopt;

        if (const auto n = integerIn (message, "n", 1, ConsoleMirror::numPages))
        {
            command.kind = Kind::page;
            command.number = *n;
            return command;
        }

        const auto step = integerIn (message, "step", -1, 1);

        if (! step.has_value() || *step == 0)
            return std::nullopt;

        command.kind = Kind::pageStep;
        command.number = *step;
        return command;
    }

    if (*cmd == "watch")
    {
        const auto found = message.find ("recalls");

        if (found == message.end() || ! found->is_array() || found->size() > (size_t) ConsoleMirror::numRecalls || message.size() != 2)
            return std::nullopt;

        command.kind = Kind::watch;

        for (const auto& entry : *found)
        {
            const auto n = smallInteger (entry);

            if (! n.has_value() || *n < 1 || *n > ConsoleMirror::numRecalls)
                return std::nullopt;

            command.recalls.set ((size_t) (*n - 1));
        }

        return command;
    }

    const auto* action = stringField (message, "action");

    for (const auto& name : plainCommands)
    {
        if (*cmd != name.cmd)
            continue;

        if (name.action == nullptr ? message.size() == 1 : (message.size() == 2 && action != nullptr && *action == name.action))
        {
            command.kind = name.kind;
            return command;
        }
    }

    return std::nullopt;
}
} // namespace

std::optional<RemoteMessage::Command> RemoteMessage::read (std::string_view text)
{
    if (text.size() > maxIncomingBytes)
        return std::nullopt;

    // No exceptions: text that does not parse gives a discarded value.
    const auto message = Json::parse (text.begin(), text.end(), nullptr, false);

    if (message.is_discarded() || ! message.is_object())
        return std::nullopt;

    return readObject (message);
}

std::string RemoteMessage::write (const Command& command)
{
    nlohmann::ordered_json message;

    switch (command.kind)
    {
        case Kind::recall:
            message["cmd"] = "recall";
            message["n"] = command.number;
            break;

        case Kind::page:
            message["cmd"] = "page";
            message["n"] = command.number;
            break;

        case Kind::pageStep:
            message["cmd"] = "page";
            message["step"] = command.number;
            break;

        case Kind::watch:
        {
            message["cmd"] = "watch";
            message["recalls"] = Json::array();

            for (size_t r = 0; r < command.recalls.size(); ++r)
                if (command.recalls[r])
                    message["recalls"].push_back ((int) r + 1);

            break;
        }

        case Kind::stop:
        case Kind::tap:
        case Kind::step:
        case Kind::forward:
        case Kind::reverse:
        case Kind::bounce:
        case Kind::gmFullOn:
        case Kind::gmFadeOn:
        case Kind::gmFadeOff:
        case Kind::gmFullOff:
            for (const auto& name : plainCommands)
                if (name.kind == command.kind)
                {
                    message["cmd"] = name.cmd;

                    if (name.action != nullptr)
                        message["action"] = name.action;
                }

            break;
    }

    return message.dump();
}

std::string RemoteMessage::writeState (const ConsoleMirror::Snapshot& snapshot, bool viewOnly)
{
    nlohmann::ordered_json message;
    message["type"] = "state";
    message["viewOnly"] = viewOnly;
    message["linkUp"] = snapshot.connected;
    message["status"] = snapshot.connected ? "Connected" : "Searching...";
    message["console"] = snapshot.console.toStdString();
    message["page"] = snapshot.page >= 0 ? snapshot.page + 1 : 0;
    message["pages"] = ConsoleMirror::numPages;

    auto& recalls = message["recalls"] = nlohmann::ordered_json::array();

    for (size_t r = 0; r < snapshot.recalls.size(); ++r)
    {
        nlohmann::ordered_json recall;
        recall["n"] = (int) r + 1;
        recall["name"] = snapshot.recalls[r].name.toStdString();
        recall["active"] = snapshot.recalls[r].active;
        recall["known"] = (bool) snapshot.known[r];
        recalls.push_back (std::move (recall));
    }

    // Names are the link's decoded text, so valid UTF-8; replace guards the rest.
    return message.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
