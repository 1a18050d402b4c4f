#include "StreamingSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

StreamingSocket::~StreamingSocket()
{
    close();
}

std::unique_ptr<StreamingSocket> StreamingSocket::adopt (int connectedHandle)
{
    auto socket = std::make_unique<StreamingSocket>();

    if (connectedHandle != Socket::invalidHandle)
    {
        socket->handle = connectedHandle;
        socket->connected = true;
    }

    return socket;
}

void StreamingSocket::close()
{
    connected = false;
    Socket::closeHandle (handle);
}

bool StreamingSocket::connect (const juce::String& host, int port, int timeoutMs)
{
    return connect (host, port, timeoutMs, nullptr);
}

bool StreamingSocket::connect (const juce::String& host, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp)
{
    if (connected)
        close();

    hostName = host;
    portNumber = port;

    sockaddr_storage address {};
    socklen_t addressLength = 0;

    if (! Socket::resolveAndOpen (host, port, SOCK_STREAM, handle, address, addressLength))
    {
        close();
        return false;
    }

    bool started = Socket::setBlocking (handle, false);

    if (started)
    {
        int result;

        do
        {
            result = ::connect (handle, reinterpret_cast<const sockaddr*> (&address), addressLength);
        } while (result < 0 && errno == EINTR);

        if (result < 0)
            started = errno == EINPROGRESS && waitForConnection (timeoutMs, shouldGiveUp);
    }

    if (! started)
    {
        close();
        return false;
    }

    if (! Socket::setBlocking (handle, true)
        || ! Socket::applyOptions (handle, Socket::Kind::stream, false, false))
    {
        close();
        return false;
    }

    connected = true;
    return true;
}

bool StreamingSocket::waitForConnection (int timeoutMs, const std::function<bool()>& shouldGiveUp) const
{
    if (shouldGiveUp == nullptr)
        return Socket::waitUntilReady (handle, false, timeoutMs) == 1;

    // In slices, so a caller that is told to stop need not sit out the whole time-out.
    const bool limited = timeoutMs >= 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (shouldGiveUp())
            return false;

        const auto remaining = limited ? (int) (deadline - juce::Time::getMillisecondCounter()) : stopCheckIntervalMs;
        const int ready = Socket::waitUntilReady (handle, false, juce::jlimit (0, stopCheckIntervalMs, remaining));

        if (ready != 0)
            return ready == 1;

        if (remaining <= stopCheckIntervalMs && limited)
            return false;
    }
}

int StreamingSocket::read (void* buffer, int maxBytes, bool waitForAll)
{
    if (! connected)
        return -1;

    return Socket::readLoop (handle, buffer, maxBytes, waitForAll, connected);
}

int StreamingSocket::write (const void* data, int numBytes)
{
    if (! connected || numBytes < 0)
        return -1;

    ssize_t written;

    do
    {
        written = ::send (handle, data, (size_t) numBytes, Socket::sendFlags());
    } while (written < 0 && errno == EINTR);

    return written < 0 ? -1 : (int) written;
}

int StreamingSocket::waitUntilReady (bool forReading, int timeoutMs) const
{
    if (! connected)
        return -1;

    return Socket::waitUntilReady (handle, forReading, timeoutMs);
}
