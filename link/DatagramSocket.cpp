#include "DatagramSocket.h"

DatagramSocket::DatagramSocket (int localPort, bool broadcast, bool addressReuse, const IpAddress& address)
    : broadcastFlag (broadcast),
      addressReuseFlag (addressReuse),
      localAddress (address)
{
    handle = SystemSocket::openIpv4 (SystemSocket::Type::datagram);

    // The object still exists without a handle and usable stays true, which is why write() and
    // read() test the handle as well.
    if (handle == Socket::invalidHandle)
        return;

    Socket::applyOptions (handle, Socket::Kind::datagram, broadcastFlag, addressReuseFlag);

    if (localPort < 0)
        return;

    SystemSocket::bind (handle, SystemSocket::ipv4 (localAddress.toUint32(), localPort));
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
    destinationHost = host;
    destinationPort = port;

    // Filled in a local first: destination stays null until the host has resolved, so it never
    // holds a partial address.
    auto resolved = std::make_unique<SystemSocket::Address>();

    if (! Socket::resolveAndOpen (host, port, SystemSocket::Type::datagram, handle, *resolved))
    {
        fail();
        return false;
    }

    destination = std::move (resolved);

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
    destinationHost.clear();
    destinationPort = -1;
}

int DatagramSocket::write (const void* data, int numBytes)
{
    // A null destination means no connect() has succeeded yet. Zero bytes pass this test, since
    // UDP allows an empty datagram.
    if (! usable || handle == Socket::invalidHandle || destination == nullptr || numBytes < 0)
        return -1;

    return SystemSocket::sendTo (handle, data, numBytes, *destination);
}

int DatagramSocket::waitUntilReady (bool forReading, int timeoutMs) const
{
    if (! usable)
        return -1;

    return Socket::waitUntilReady (handle, forReading, timeoutMs);
}

int DatagramSocket::read (void* buffer, int maxBytes, bool waitForAll)
{
    if (! usable || handle == Socket::invalidHandle)
        return -1;

    return Socket::readLoop (handle, buffer, maxBytes, waitForAll, usable);
}

int DatagramSocket::readFrom (void* buffer, int maxBytes, IpAddress& sender)
{
    if (! usable || handle == Socket::invalidHandle || maxBytes <= 0)
        return -1;

    juce::uint32 from = 0;
    const int count = SystemSocket::receiveFrom (handle, buffer, maxBytes, from);
    sender = IpAddress (from);
    return count;
}

int DatagramSocket::getBoundPort() const
{
    return SystemSocket::getBoundIpv4Port (handle);
}
