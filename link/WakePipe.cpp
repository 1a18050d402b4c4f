#include "WakePipe.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakePipe::WakePipe()
    : handle (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

WakePipe::~WakePipe()
{
    if (handle >= 0)
        ::close (handle);
}

void WakePipe::notify() noexcept
{
    if (handle < 0)
        return;

    const std::uint64_t one = 1;
    ssize_t written;

    do
    {
        written = ::write (handle, &one, sizeof (one));
    } while (written < 0 && errno == EINTR);
}

void WakePipe::clear() noexcept
{
    if (handle < 0)
        return;

    std::uint64_t count = 0;
    ssize_t got;

    do
    {
        got = ::read (handle, &count, sizeof (count));
    } while (got < 0 && errno == EINTR);
}
