/*
 * Hands both handles to SystemSocket: notify() acts on one, clear() on the other, the destructor
 * on both.
 */
#include "WakePipe.h"

WakePipe::WakePipe()
{
    SystemSocket::openWake (watched, notified);
}

WakePipe::~WakePipe()
{
    SystemSocket::closeWake (watched, notified);
}

void WakePipe::notify() noexcept
{
    SystemSocket::notifyWake (notified);
}

void WakePipe::clear() noexcept
{
    SystemSocket::clearWake (watched);
}
