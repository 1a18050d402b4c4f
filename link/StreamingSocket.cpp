#include "StreamingSocket.h"

StreamingSocket::~StreamingSocket()
{
    close();
}

std::unique_ptr<StreamingSocket> StreamingSocket::adopt (Socket::Handle connectedHandle)
{
    auto socket = std::make_unique<StreamingSocket>();

    if (connectedHandle != Socket::invalidHandle)
    {
        // Ownership passes to the new object, which will close the handle. An invalid handle
        // yields an unconnected socket rather than a null pointer.
        socket->handle = connectedHandle;
        socket->connected = true;
    }

    return socket;
}

void StreamingSocket::close()
{
    // The flag drops before the handle closes, so a read loop that is watching it stops instead of
    // receiving again.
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

    SystemSocket::Address address;

    if (! Socket::resolveAndOpen (host, port, SystemSocket::Type::stream, handle, address, numericOnly))
    {
        close();
        return false;
    }

    // A blocking connect would hold the caller for as long as the system chose, whatever timeoutMs
    // says.
    bool started = Socket::setBlocking (handle, false);

    if (started)
    {
        const auto start = SystemSocket::startConnect (handle, address);
        // A pending connect shows its end as writability; a refused one comes back from the wait
        // as -1 and so counts as not started.
        started = start == SystemSocket::ConnectStart::connected
                  || (start == SystemSocket::ConnectStart::inProgress && waitForConnection (timeoutMs, shouldGiveUp));
    }

    if (! started)
    {
        close();
        return false;
    }

    // read() and write() rely on a blocking handle, so failing to restore that mode fails the
    // whole connect.
    if (! Socket::setBlocking (handle, true)
        || ! Socket::applyOptions (handle, Socket::Kind::stream, false, false))
    {
        close();
        return false;
    }

    connected = true;
    return true;
}

bool StreamingSocket::beginConnect (const juce::String& numericAddress, int port)
{
    if (connected)
        close();

    hostName = numericAddress;
    portNumber = port;

    SystemSocket::Address address;

    if (! Socket::resolveAndOpen (numericAddress, port, SystemSocket::Type::stream, handle, address, true)
        || ! Socket::setBlocking (handle, false)
        || SystemSocket::startConnect (handle, address) == SystemSocket::ConnectStart::failed)
    {
        close();
        return false;
    }

    return true;
}

int StreamingSocket::finishConnect()
{
    if (connected)
        return 1;

    if (handle == Socket::invalidHandle)
        return -1;

    // Reads and clears the pending error: a refusal or a time-out shows here.
    const int ready = Socket::waitUntilReady (handle, false, 0);

    if (ready == 0)
        return 0;

    if (ready < 0 || ! Socket::setBlocking (handle, true) || ! Socket::applyOptions (handle, Socket::Kind::stream, false, false))
    {
        close();
        return -1;
    }

    connected = true;
    return 1;
}

bool StreamingSocket::waitForConnection (int timeoutMs, const std::function<bool()>& shouldGiveUp) const
{
    if (shouldGiveUp == nullptr)
        return Socket::waitUntilReady (handle, false, timeoutMs) == 1;

    // In slices, so a caller that is told to stop need not sit out the whole time-out.
    const bool limited = timeoutMs >= 0;
    // Unsigned arithmetic keeps the difference right when the millisecond counter wraps. Once the
    // deadline has passed, the cast to int below turns it negative, and the clamp makes that a
    // wait of 0.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (shouldGiveUp())
            return false;

        const auto remaining = limited ? (int) (deadline - juce::Time::getMillisecondCounter()) : stopCheckIntervalMs;
        const int ready = Socket::waitUntilReady (handle, false, juce::jlimit (0, stopCheckIntervalMs, remaining));

        if (ready != 0)
            return ready == 1;

        // The slice just waited covered all the time that was left. With 30 ms remaining and an
        // interval of at least 30, the wait was 30 ms and there is nothing more to try.
        if (remaining <= stopCheckIntervalMs && limited)
            return false;
    }
}

int StreamingSocket::read (void* buffer, int maxBytes, bool waitForAll)
{
    if (! connected)
        return -1;

    // Passing the flag itself, not its value, lets the loop notice a close() made while it is
    // reading.
    return Socket::readLoop (handle, buffer, maxBytes, waitForAll, connected);
}

int StreamingSocket::write (const void* data, int numBytes)
{
    if (! connected || numBytes < 0)
        return -1;

    return SystemSocket::send (handle, data, numBytes, false);
}

int StreamingSocket::waitUntilReady (bool forReading, int timeoutMs) const
{
    if (! connected)
        return -1;

    return Socket::waitUntilReady (handle, forReading, timeoutMs);
}

StreamingSocket::Activity StreamingSocket::waitForActivity (bool forReading, bool forWriting, Socket::Handle wakeHandle, int timeoutMs) const
{
    if (! connected)
    {
        Activity activity;
        activity.failed = true;
        return activity;
    }

    return SystemSocket::waitForActivity (handle, forReading, forWriting, wakeHandle, timeoutMs);
}

int StreamingSocket::readAvailable (void* buffer, int maxBytes)
{
    // A request for 0 bytes is refused because its count of 0 would look like the end of the
    // stream below.
    if (! connected || maxBytes <= 0)
        return -1;

    const int count = SystemSocket::receive (handle, buffer, maxBytes, true, false);

    if (count == SystemSocket::wouldBlock)
        return 0;

    // The end of the stream becomes -1 here, leaving 0 to mean only that nothing has arrived yet.
    return count <= 0 ? -1 : count;
}

int StreamingSocket::peek()
{
    if (! connected)
        return -1;

    char byte = 0;
    // The last argument leaves the byte in the queue for the next read, so this can test the
    // connection without losing data.
    const int count = SystemSocket::receive (handle, &byte, 1, true, true);

    if (count == SystemSocket::wouldBlock)
        return 0;

    return count <= 0 ? -1 : 1;
}

int StreamingSocket::writeAvailable (const void* data, int numBytes)
{
    if (! connected || numBytes < 0)
        return -1;

    const int written = SystemSocket::send (handle, data, numBytes, true);
    // A full send buffer is reported as 0, so the caller can wait for writability and retry; a
    // positive count may be less than numBytes.
    return written == SystemSocket::wouldBlock ? 0 : written;
}
