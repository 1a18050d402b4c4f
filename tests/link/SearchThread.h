#pragma once

#include "link/LpNet.h"

/**
    Whether the link's search thread has begun, for a test that stops the
    link while the thread sits in its first pause. On Linux the thread is
    seen by the name it gives itself as its body begins
    (SearchThreadPosix.cpp); JUCE names no thread on Windows, so there it is
    seen once the link reports it running (SearchThreadWindows.cpp).
*/
namespace SearchThread
{
bool hasBegun (LpNet& link);
}
