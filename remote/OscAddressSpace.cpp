#include "remote/OscAddressSpace.h"

#include "mirror/ConsoleMirror.h"
#include "remote/OscPattern.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace
{
using Request = OscAddressSpace::Request;
using Kind = Request::Kind;

enum class Takes
{
    press, // a command: acts on a press, not on a release
    page, // a page number
    port // an optional port
};

struct Entry final
{
    std::string address;
    Kind kind;
    int number;
    Takes takes;
};

std::vector<Entry> makeEntries()
{
    std::vector<Entry> entries;

    for (int recall = 0; recall < ConsoleMirror::numRecalls; ++recall)
        entries.push_back ({ "/corvel/recall/" + std::to_string (recall + 1) + "/fire", Kind::fireRecall, recall, Takes::press });

    const std::pair<const char*, Kind> commands[] = {
        { "/corvel/stop", Kind::stop },
        { "/corvel/tap", Kind::tap },
        { "/corvel/step", Kind::step },
        { "/corvel/forward", Kind::forward },
        { "/corvel/reverse", Kind::reverse },
        { "/corvel/bounce", Kind::bounce },
        { "/corvel/gm/fullon", Kind::gmFullOn },
        { "/corvel/gm/fadeon", Kind::gmFadeOn },
        { "/corvel/gm/fadeoff", Kind::gmFadeOff },
        { "/corvel/gm/fulloff", Kind::gmFullOff },
        { "/corvel/page/next", Kind::nextPage },
        { "/corvel/page/previous", Kind::previousPage },
    };

    for (const auto& [address, kind] : commands)
        entries.push_back ({ address, kind, 0, Takes::press });

    entries.push_back ({ "/corvel/page", Kind::setPage, 0, Takes::page });
    entries.push_back ({ "/corvel/subscribe", Kind::subscribe, 0, Takes::port });
    entries.push_back ({ "/corvel/unsubscribe", Kind::unsubscribe, 0, Takes::port });
    entries.push_back ({ "/corvel/get", Kind::get, 0, Takes::port });
    return entries;
}

const std::vector<Entry>& entries()
{
    static const auto all = makeEntries();
    return all;
}

const std::unordered_map<std::string, size_t>& byAddress()
{
    static const auto map = []
    {
        std::unordered_map<std::string, size_t> m;

        for (size_t i = 0; i < entries().size(); ++i)
            m.emplace (entries()[i].address, i);

        return m;
    }();

    return map;
}

bool isPress (const std::vector<OscMessage::Argument>& arguments)
{
    if (arguments.empty())
        return true;

    const auto& first = arguments.front();

    switch (first.type)
    {
        case 'T':
        case 'I':
        case 'N':
            return true;

        default:
            break;
    }

    if (! first.isNumber())
        return false;

    const auto value = first.toDouble();
    return ! std::isnan (value) && value != 0.0;
}

/** A whole number from low to high in the first argument (an int or a float). */
std::optional<int> wholeNumber (const OscMessage::Argument& argument, int low, int high)
{
    if (! argument.isNumber() || argument.type == 'c')
        return std::nullopt;

    const auto value = argument.toDouble();

    if (! (value >= low && value <= high) || value != std::floor (value))
        return std::nullopt;

    return (int) value;
}

std::optional<Request> requestFor (const Entry& entry, const std::vector<OscMessage::Argument>& arguments)
{
    switch (entry.takes)
    {
        case Takes::press:
            if (isPress (arguments))
                return Request { entry.kind, entry.number };
            return std::nullopt;

        case Takes::page:
            if (arguments.empty())
                return std::nullopt;

            if (const auto page = wholeNumber (arguments.front(), 1, ConsoleMirror::numPages))
                return Request { entry.kind, *page - 1 };

            return std::nullopt;

        case Takes::port:
            if (arguments.empty())
                return Request { entry.kind, 0 };

            if (const auto port = wholeNumber (arguments.front(), 1, 65535))
                return Request { entry.kind, *port };

            return std::nullopt;
    }

    return std::nullopt;
}
} // namespace

std::vector<Request> OscAddressSpace::resolve (const OscMessage& message)
{
    std::vector<Request> requests;

    if (! OscPattern::isPattern (message.address))
    {
        const auto found = byAddress().find (message.address);

        if (found != byAddress().end())
            if (const auto request = requestFor (entries()[found->second], message.arguments))
                requests.push_back (*request);

        return requests;
    }

    for (const auto& entry : entries())
        if (OscPattern::matches (message.address, entry.address))
            if (const auto request = requestFor (entry, message.arguments))
                requests.push_back (*request);

    return requests;
}

const std::vector<std::string>& OscAddressSpace::addresses()
{
    static const auto all = []
    {
        std::vector<std::string> list;

        for (const auto& entry : entries())
            list.push_back (entry.address);

        return list;
    }();

    return all;
}
