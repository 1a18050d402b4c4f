/*
 * Runs one survey, prints a line for each answer and turns the outcome into the exit status. The
 * failure message goes to standard error, so standard output carries results only.
 */
#include "ConsoleListing.h"

#include "CorvelVersion.h"
#include "link/ConsoleSearch.h"

#include <iostream>

int ConsoleListing::run()
{
    const auto answers = ConsoleSearch::survey ([]
        { return false; });

    for (const auto& answer : answers)
        std::cout << ConsoleSearch::describe (answer.console.toString(), answer.port)
                  << " answered on " << answer.localAddress.toString() << "\n";

    std::cout << std::flush;

    if (! answers.empty())
        return 0;

    // Reached only when nothing answered. The addresses are gathered here just for the message; if
    // there are none, its wording changes to "any interface".
    juce::Array<IpAddress> polled;
    IpAddress::findAllIpAddresses (polled);
    juce::StringArray addresses;

    for (const auto& address : polled)
        addresses.add (address.toString());

    std::cerr << juce::String (CorvelVersion::appName).toLowerCase() << ": no console answered on "
              << (addresses.isEmpty() ? juce::String ("any interface (no IPv4 address found)") : addresses.joinIntoString (", "))
              << "; for a console on another subnet, use --console HOST" << std::endl;
    return 1;
}
