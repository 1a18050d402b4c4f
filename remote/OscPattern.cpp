#include "remote/OscPattern.h"

#include <vector>

namespace
{
/** Matches one part of a pattern against one part of an address. */
class PartMatcher final
{
public:
    PartMatcher (std::string_view patternPart, std::string_view addressPart)
        : pattern (patternPart),
          address (addressPart),
          memo ((pattern.size() + 1) * (address.size() + 1), unknown)
    {
    }

    bool run() { return match (0, 0); }

private:
    static constexpr signed char unknown = -1;

    std::string_view pattern, address;
    std::vector<signed char> memo; // (pattern position, address position) already settled

    bool match (size_t p, size_t a)
    {
        auto& slot = memo[p * (address.size() + 1) + a];

        if (slot == unknown)
            slot = compute (p, a) ? 1 : 0;

        return slot == 1;
    }

    bool compute (size_t p, size_t a)
    {
        if (p == pattern.size())
            return a == address.size();

        const bool more = a < address.size();

        switch (pattern[p])
        {
            case '*':
                return match (p + 1, a) || (more && match (p, a + 1));

            case '?':
                return more && match (p + 1, a + 1);

            case '[':
            {
                const auto close = pattern.find (']', p + 1);

                if (close == std::string_view::npos || ! more)
                    return false;

                return inList (pattern.substr (p + 1, close - p - 1), address[a]) && match (close + 1, a + 1);
            }

            case '{':
            {
                const auto close = pattern.find ('}', p + 1);

                if (close == std::string_view::npos)
                    return false;

                auto choices = pattern.substr (p + 1, close - p - 1);

                for (;;)
                {
                    const auto comma = choices.find (',');
                    const auto choice = choices.substr (0, comma);

                    if (address.substr (a, choice.size()) == choice && match (close + 1, a + choice.size()))
                        return true;

                    if (comma == std::string_view::npos)
                        return false;

                    choices.remove_prefix (comma + 1);
                }
            }

            default:
                return more && pattern[p] == address[a] && match (p + 1, a + 1);
        }
    }

    static bool inList (std::string_view list, char c)
    {
        bool negated = false;

        if (! list.empty() && list[0] == '!')
        {
            negated = true;
            list.remove_prefix (1);
        }

        bool found = false;

        for (size_t i = 0; i < list.size() && ! found; ++i)
        {
            if (i + 2 < list.size() && list[i + 1] == '-')
            {
                const auto low = (unsigned char) list[i], high = (unsigned char) list[i + 2];
                found = low <= (unsigned char) c && (unsigned char) c <= high;
                i += 2;
            }
            else
            {
                found = list[i] == c;
            }
        }

        return found != negated;
    }
};
} // namespace

bool OscPattern::matches (std::string_view pattern, std::string_view address)
{
    if (pattern.size() > maxLength)
        return false;

    for (;;)
    {
        const auto patternSlash = pattern.find ('/');
        const auto addressSlash = address.find ('/');

        if (! PartMatcher (pattern.substr (0, patternSlash), address.substr (0, addressSlash)).run())
            return false;

        if (patternSlash == std::string_view::npos || addressSlash == std::string_view::npos)
            return patternSlash == addressSlash;

        pattern.remove_prefix (patternSlash + 1);
        address.remove_prefix (addressSlash + 1);
    }
}

bool OscPattern::isPattern (std::string_view address) noexcept
{
    return address.find_first_of ("?*[]{}") != std::string_view::npos;
}
