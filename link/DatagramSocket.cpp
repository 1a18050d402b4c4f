#include "DatagramSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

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

    auto resolved = std::make_unique<sockaddr_storage>();
    socklen_t resolvedLength = 0;

    if (! Socket::resolveAndOpen (host, port, SOCK_DGRAM, handle, *resolved, resolvedLength))
    {
        fail();
        return false;
    }

    destination = std::move (resolved);
    destinationLength = (unsigned int) resolvedLength;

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
