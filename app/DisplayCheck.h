#pragma once

#include <string>

/**
    Whether an X11 display can be reached, asked before the window system
    starts so that a missing display ends the run with a clear message
    instead of JUCE's assertions.
*/
namespace DisplayCheck
{
/** Why no display can be opened (naming it), or an empty string when one can. */
std::string findProblem();
} // namespace DisplayCheck
