/*
 * Keeps the console's state in memory: a name and an active flag for each recall on each page, and
 * the current page, on which the recall functions act. The constructor fills in demo names, and
 * loadNames can replace the whole set from a file. fireRecall and setRecallActive change the flags
 * and share putOthersOut for the exclusive mode. Page and recall numbers are checked before they
 * index the arrays, so one out of range changes nothing.
 */
#include "ConsoleShow.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{
// Page 1, the main demo show, laid out in the remote's four banks of twelve.
const char* const mainShow[ConsoleShow::recallsPerPage] = {
    "Preshow Wash",
    "House Half",
    "House Out",
    "Stage Wash Warm",
    "Stage Wash Cool",
    "Blue Chase",
    "Red Chase",
    "Amber Sweep",
    "Ballyhoo",
    "Strobe Hit",
    "Blackout Tag",
    "Walk-in Loop",
    "Opening Look",
    "Spot Centre",
    "Spot Left",
    "Spot Right",
    "Band Front",
    "Band Back",
    "Drum Riser",
    "Key Light",
    "Side Light L",
    "Side Light R",
    "Backlight Blue",
    "Backlight Amber",
    "Gobo Rotate",
    "Gobo Breakup",
    "Sunset",
    "Moonlight",
    "Fog Burst",
    "Haze Low",
    "Lightning",
    "Fire Flicker",
    "Water Ripple",
    "Star Cloth",
    "Mirror Ball",
    "UV Wash",
    "Ballad Look",
    "Chorus Punch",
    "Verse Soft",
    "Bridge Build",
    "Finale Full",
    "Bows",
    "Encore",
    "Audience Blind",
    "Audience Wash",
    "Curtain Call",
    "Post Show",
    "Work Lights"
};

// Pages 2 to 24 combine a production with a look, so every name is distinct.
const char* const productions[ConsoleShow::numPages - 1] = {
    "Act 2",
    "Act 3",
    "Matinee",
    "Gala",
    "Concert",
    "Dance",
    "Opera",
    "Panto",
    "Jazz",
    "Choir",
    "Fashion",
    "Awards",
    "Keynote",
    "Wedding",
    "Circus",
    "Ballet",
    "Comedy",
    "Festival",
    "Tour A",
    "Tour B",
    "Rehearsal",
    "Focus",
    "Spare"
};

// Each look follows a production's name, so recall 0 of page index 1 is "Act 2 Open". A list
// shorter than recallsPerPage would still compile, but leave null pointers for loadDemoNames to
// append.
const char* const looks[ConsoleShow::recallsPerPage] = {
    "Open",
    "Wash",
    "Warm",
    "Cool",
    "Blue",
    "Red",
    "Green",
    "Amber",
    "Spot 1",
    "Spot 2",
    "Spot 3",
    "Chase",
    "Sweep",
    "Pulse",
    "Strobe",
    "Fade Up",
    "Fade Out",
    "Blackout",
    "Key",
    "Fill",
    "Back",
    "Side",
    "Top",
    "Floor",
    "Gobo",
    "Haze",
    "Fog",
    "Sky",
    "Sunrise",
    "Sunset",
    "Night",
    "Storm",
    "Fire",
    "Water",
    "Stars",
    "Glitter",
    "UV",
    "Pink",
    "Lilac",
    "Gold",
    "Silver",
    "Punch",
    "Soft",
    "Build",
    "Finale",
    "Bows",
    "Exit",
    "Clear"
};
} // namespace

ConsoleShow::ConsoleShow()
{
    loadDemoNames();
}

void ConsoleShow::loadDemoNames()
{
    for (int r = 0; r < recallsPerPage; ++r)
        pages[0][(size_t) r].name = mainShow[r];

    // Starts at 1 because page 0 has its own list, which is why productions is indexed with p - 1.
    for (int p = 1; p < numPages; ++p)
        for (int r = 0; r < recallsPerPage; ++r)
            pages[(size_t) p][(size_t) r].name = std::string (productions[p - 1]) + " " + looks[r];
}

bool ConsoleShow::loadNames (const std::string& path, std::string& error)
{
    // Passing an error code selects the overload that does not throw. If the check itself fails,
    // the open below reports the trouble.
    std::error_code unused;

    // Tested separately because on some platforms a directory can be opened as a stream and fails
    // only on reading.
    if (std::filesystem::is_directory (path, unused))
    {
        error = "cannot read show file '" + path + "': it is a directory";
        return false;
    }

    std::ifstream file (path, std::ios::binary);

    if (! file.is_open())
    {
        error = "cannot read show file '" + path + "': " + std::strerror (errno);
        return false;
    }

    // Filled apart from pages, so a read error leaves the show untouched. Its recalls start
    // nameless and inactive, so a short file leaves the rest without names, and a successful load
    // puts every recall out.
    std::array<Page, numPages> loaded;
    std::string line;
    size_t index = 0;

    // Stops after 24 * 48 = 1152 lines and ignores any further ones.
    while (index < (size_t) (numPages * recallsPerPage) && std::getline (file, line))
    {
        // The file is opened in binary mode, so a CRLF line still ends in its carriage return.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        // A NUL would end the name early on the wire.
        line = line.substr (0, line.find ('\0'));

        // Index 49, the 50th line, goes to page 49 / 48 = 1, recall 49 % 48 = 1.
        loaded[index / recallsPerPage][index % recallsPerPage].name = line;
        ++index;
    }

    // Only bad() counts as failure, since reaching the end of a short file sets the fail and end
    // flags as a matter of course.
    if (file.bad())
    {
        error = "cannot read show file '" + path + "'";
        return false;
    }

    pages = loaded;
    fromFile = true;
    return true;
}

bool ConsoleShow::setPage (int newPage)
{
    if (newPage < 0 || newPage >= numPages)
        return false;

    page = newPage;
    return true;
}

ConsoleShow::PutOut ConsoleShow::fireRecall (int recall)
{
    if (! isValidRecall (recall))
        return std::nullopt;

    auto& r = pages[(size_t) page][(size_t) recall];
    r.active = ! r.active;
    // Called whichever way the toggle went: in exclusive mode, firing an active recall puts it out
    // together with any others. setRecallActive does this only when putting one on.
    return putOthersOut (recall);
}

ConsoleShow::PutOut ConsoleShow::setRecallActive (int recall, bool active)
{
    if (! isValidRecall (recall))
        return std::nullopt;

    pages[(size_t) page][(size_t) recall].active = active;
    return active ? putOthersOut (recall) : std::vector<int>();
}

// Returns the recalls it put out, in ascending order. Only the current page is searched, so active
// recalls on other pages stay on.
std::vector<int> ConsoleShow::putOthersOut (int recall)
{
    std::vector<int> putOut;

    if (! exclusiveRecalls)
        return putOut;

    for (int other = 0; other < recallsPerPage; ++other)
    {
        auto& r = pages[(size_t) page][(size_t) other];

        if (other != recall && r.active)
        {
            r.active = false;
            putOut.push_back (other);
        }
    }

    return putOut;
}

bool ConsoleShow::setRecallName (int recall, const std::string& name)
{
    if (! isValidRecall (recall))
        return false;

    pages[(size_t) page][(size_t) recall].name = name;
    return true;
}

std::string ConsoleShow::getRecallName (int recall) const
{
    return isValidRecall (recall) ? pages[(size_t) page][(size_t) recall].name : std::string();
}

bool ConsoleShow::isRecallActive (int recall) const
{
    return isValidRecall (recall) && pages[(size_t) page][(size_t) recall].active;
}

const char* ConsoleShow::motionName (Motion m)
{
    switch (m)
    {
        case Motion::stop:
            return "stop";
        case Motion::reverse:
            return "reverse";
        case Motion::bally:
            return "bally";
        case Motion::forward:
            return "forward";
        case Motion::step:
            return "step";
    }

    // Reached only by a value outside the enumerators, so that the function still returns a valid
    // string.
    return "stop";
}
