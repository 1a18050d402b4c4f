#include "IpAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

IpAddress::IpAddress (const juce::String& text)
    : value (ntohl (inet_addr (text.toRawUTF8())))
{
}

juce::String IpAddress::toString() const
{
    return juce::String ((value >> 24) & 0xff) + "."
           + juce::String ((value >> 16) & 0xff) + "."
           + juce::String ((value >> 8) & 0xff) + "."
           + juce::String (value & 0xff);
}

juce::uint32 IpAddress::toNetworkUint32() const noexcept
{
    return htonl (value);
}

namespace
{
// Asks for the interface records, growing the buffer until the answer
// leaves room to spare (the system silently drops records that do not fit).
bool readInterfaceRecords (int handle, std::vector<char>& buffer, int& filledBytes)
{
    constexpr size_t spareWanted = 88;
    constexpr size_t largestBuffer = 1 << 20;

    for (size_t size = 88; size <= largestBuffer; size *= 2)
    {
        buffer.assign (size, 0);

        ifconf request {};
        request.ifc_len = (int) size;
        request.ifc_buf = buffer.data();

        if (ioctl (handle, SIOCGIFCONF, &request) < 0)
        {
            if (errno != EINVAL)
                return false;

            continue;
        }

        if (request.ifc_len >= 0 && size - (size_t) request.ifc_len >= spareWanted)
        {
            filledBytes = request.ifc_len;
            return true;
        }
    }

    return false;
}
} // namespace

void IpAddress::findAllIpAddresses (juce::Array<IpAddress>& result)
{
    const int handle = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (handle < 0)
        return;

    std::vector<char> buffer;
    int filledBytes = 0;

    if (readInterfaceRecords (handle, buffer, filledBytes))
    {
        // Linux lays the records out as fixed-size ifreq structures.
        for (size_t offset = 0; offset + sizeof (ifreq) <= (size_t) filledBytes; offset += sizeof (ifreq))
        {
            ifreq record;
            std::memcpy (&record, buffer.data() + offset, sizeof (record));

            if (record.ifr_addr.sa_family != AF_INET)
                continue;

            sockaddr_in address;
            std::memcpy (&address, &record.ifr_addr, sizeof (address));

            if (address.sin_addr.s_addr == INADDR_BROADCAST)
                continue;

            result.addIfNotAlreadyThere (IpAddress (ntohl (address.sin_addr.s_addr)));
        }
    }

    ::close (handle);
}
