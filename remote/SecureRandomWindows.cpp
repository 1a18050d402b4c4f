#include "SecureRandom.h"

#include <windows.h>

#include <bcrypt.h>

bool SecureRandom::fill (void* buffer, size_t numBytes)
{
    auto* out = static_cast<PUCHAR> (buffer);

    while (numBytes > 0)
    {
        const auto chunk = (ULONG) juce::jmin (numBytes, (size_t) 0x10000000);

        if (BCryptGenRandom (nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;

        out += chunk;
        numBytes -= chunk;
    }

    return true;
}
