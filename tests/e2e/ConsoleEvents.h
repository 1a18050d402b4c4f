#pragma once

#include "consoles/ConsoleProcess.h"
#include "wire/WireFrames.h"

#include <optional>
#include <string>
#include <vector>

/**
    Reading what the simulated console saw, for the real-window tests. A mark
    is the number of events so far; "since a mark" means the events after it,
    so each action's effects can be told apart from what came before.
*/
namespace ConsoleEvents
{
using Frame = WireFrames::Bytes;

/** The number of events so far. */
size_t mark (const ConsoleProcess& console);

/** Command frames since the mark: every frame but the page and recall queries, in order. */
std::vector<Frame> commandFramesSince (const ConsoleProcess& console, size_t since);

/** Recall numbers (0-based) Corvel asked for since the mark, in order. */
std::vector<int> recallQueriesSince (const ConsoleProcess& console, size_t since);

/** Pages the console reported in answer to page queries since the mark, in order. */
std::vector<int> pagesReadSince (const ConsoleProcess& console, size_t since);

/** The last count event lines, for a failure report. */
std::string lastLines (const ConsoleProcess& console, size_t count = 20);
} // namespace ConsoleEvents
