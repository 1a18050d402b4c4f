#include "StreamingSocket.h"

#include <poll.h>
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
    return open (host, port, timeoutMs, shouldGiveUp, false);
}

bool StreamingSocket::connectToAddress (const juce::String& numericAddress, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp)
{
    return open (numericAddress, port, timeoutMs, shouldGiveUp, true);
}

bool StreamingSocket::open (const juce::String& host, int port, int timeoutMs, const std::function<bool()>& shouldGiveUp, bool numericOnly)
{
    if (connected)
        close();

    hostName = host;
    portNumber = port;

    sockaddr_storage address {};
    socklen_t addressLength = 0;

    if (! Socket::resolveAndOpen (host, port, SOCK_STREAM, handle, address, addressLength, numericOnly))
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

StreamingSocket::Activity StreamingSocket::waitForActivity (bool forReading, bool forWriting, int wakeHandle, int timeoutMs) const
{
    Activity activity;

    if (! connected)
    {
        activity.failed = true;
        return activity;
    }

    // Unwatched, the socket is left out: poll() would report a hang-up whatever was asked.
    pollfd handles[2] = { { forReading || forWriting ? handle : -1, (short) ((forReading ? POLLIN | POLLRDHUP : 0) | (forWriting ? POLLOUT : 0)), 0 },
        { wakeHandle, POLLIN, 0 } };
    const nfds_t count = wakeHandle >= 0 ? 2 : 1;
    int result;

    // A signal may cut the wait short; the caller works out the time left and waits again.
    do
    {
        result = ::poll (handles, count, timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);

    if (result < 0)
    {
        activity.failed = true;
        return activity;
    }

    // POLLERR and POLLHUP come whatever was asked for: a read reports them.
    const auto seen = handles[0].revents;
    activity.readable = (seen & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) != 0 && (forReading || (seen & (POLLERR | POLLHUP)) != 0);
    activity.writable = (seen & POLLOUT) != 0;
    activity.woken = count == 2 && (handles[1].revents & POLLIN) != 0;
    return activity;
}

int StreamingSocket::readAvailable (void* buffer, int maxBytes)
{
    if (! connected || maxBytes <= 0)
        return -1;

    ssize_t count;

    do
    {
        count = ::recv (handle, buffer, (size_t) maxBytes, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);

    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;

    return count == 0 ? -1 : (int) count;
}

int StreamingSocket::peek()
{
    if (! connected)
        return -1;

    char byte = 0;
    ssize_t count;

    do
    {
        count = ::recv (handle, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    } while (count < 0 && errno == EINTR);

    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;

    return count == 0 ? -1 : 1;
}

int StreamingSocket::writeAvailable (const void* data, int numBytes)
{
    if (! connected || numBytes < 0)
        return -1;

    ssize_t written;

    do
    {
        written = ::send (handle, data, (size_t) numBytes, Socket::sendFlags() | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);

    if (written < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;

    return (int) written;
}
