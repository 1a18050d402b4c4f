#include "SecureRandom.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

bool SecureRandom::fill (void* buffer, size_t numBytes)
{
    auto* out = static_cast<unsigned char*> (buffer);
    size_t done = 0;

#if defined(__linux__)
    while (done < numBytes)
    {
        const auto got = getrandom (out + done, numBytes - done, 0);

        if (got > 0)
            done += (size_t) got;
        else if (got < 0 && errno != EINTR)
            break;
    }

    if (done == numBytes)
        return true;
#endif

    // Kernels without getrandom: the device it reads.
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    while (done < numBytes)
    {
        const auto got = ::read (fd, out + done, numBytes - done);

        if (got > 0)
            done += (size_t) got;
        else if (got == 0 || errno != EINTR)
            break;
    }

    ::close (fd);
    return done == numBytes;
}
