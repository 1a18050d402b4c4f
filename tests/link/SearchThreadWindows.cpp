/*
 * Passes on the link's own report of its thread.
 */
#include "SearchThread.h"

namespace SearchThread
{
bool hasBegun (LpNet& link)
{
    return link.isThreadRunning();
}
} // namespace SearchThread
