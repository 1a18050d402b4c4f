#include "DatagramSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

DatagramSocket::DatagramSocket (int localPort, bool broadcast, bool addressReuse, const IpAddress& address)
    : broadcastFlag (broadcast),
      addressReuseFlag (addressReuse),
      localAddress (address)
{
    handle = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (handle < 0)
    {
        handle = Socket::invalidHandle;
        return;
    }

    Socket::applyOptions (handle, Socket::Kind::datagram, broadcastFlag, addressReuseFlag);

    if (localPort < 0)
        return;

    sockaddr_in bound {};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = localAddress.toNetworkUint32();
    bound.sin_port = Socket::HostToNetworkUint16 ((juce::uint16) localPort);

    ::bind (handle, reinterpret_cast<const sockaddr*> (&bound), sizeof (bound));
}

DatagramSocket::~DatagramSocket()
{
    usable = false;
    Socket::closeHandle (handle);
    destination.reset();
}

bool DatagramSocket::connect (const IpAddress& address, int port, int timeoutMs)
{
    return connect (address.toString(), port, timeoutMs);
}

bool DatagramSocket::connect (const juce::String& host, int port, int /*timeoutMs*/)
{
    if (! usable)
        return false; // a failed connect closed it for good

    destination.reset();
    destinationLength = 0;
    destinationHost = host;
    destinationPort = port;

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;

    addrinfo* resolved = nullptr;

    if (getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &resolved) != 0 || resolved == nullptr)
    {
        fail();
        return false;
    }

    if (handle < 0)
    {
        handle = ::socket (resolved->ai_family, resolved->ai_socktype, resolved->ai_protocol);

        if (handle < 0)
        {
            handle = Socket::invalidHandle;
            freeaddrinfo (resolved);
            fail();
            return false;
        }
    }

    destination = std::make_unique<sockaddr_storage>();
    std::memset (destination.get(), 0, sizeof (sockaddr_storage));
    std::memcpy (destination.get(), resolved->ai_addr, (size_t) resolved->ai_addrlen);
    destinationLength = (unsigned int) resolved->ai_addrlen;
    freeaddrinfo (resolved);

    if (! Socket::applyOptions (handle, Socket::Kind::datagram, broadcastFlag, addressReuseFlag))
    {
        fail();
        return false;
    }

    return true;
}

void DatagramSocket::fail()
{
    usable = false;
    Socket::closeHandle (handle);
    destination.reset();
    destinationLength = 0;
    destinationHost.clear();
    destinationPort = -1;
}

int DatagramSocket::write (const void* data, int numBytes)
{
    if (! usable || handle < 0 || destination == nullptr || numBytes < 0)
        return -1;

    const auto sent = ::sendto (handle,
        data,
        (size_t) numBytes,
        Socket::sendFlags(),
        reinterpret_cast<const sockaddr*> (destination.get()),
        (socklen_t) destinationLength);

    return sent < 0 ? -1 : (int) sent;
}

int DatagramSocket::waitUntilReady (bool forReading, int timeoutMs) const
{
    if (! usable)
        return -1;

    return Socket::waitUntilReady (handle, forReading, timeoutMs);
}

int DatagramSocket::read (void* buffer, int maxBytes, bool waitForAll)
{
    if (! usable || handle < 0)
        return -1;

    return Socket::readLoop (handle, buffer, maxBytes, waitForAll, usable);
}

int DatagramSocket::getBoundPort() const
{
    if (handle < 0)
        return -1;

    sockaddr_in bound {};
    socklen_t length = sizeof (bound);

    if (getsockname (handle, reinterpret_cast<sockaddr*> (&bound), &length) != 0 || bound.sin_family != AF_INET)
        return -1;

    return Socket::NetworkToHostUint16 (bound.sin_port);
}
