/*
 * Looks for the search thread among the names Linux lists for this process's threads.
 */
#include "SearchThread.h"

namespace SearchThread
{
bool hasBegun (LpNet&)
{
    // The kernel ends comm with a newline, hence the trim.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "LP Net Thread")
            return true;

    return false;
}
} // namespace SearchThread
