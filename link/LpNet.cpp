#include "LpNet.h"

#include "DatagramSocket.h"
#include "DiscoveryReply.h"
#include "RecallName.h"

#include <set>
#include <vector>

namespace
{
constexpr unsigned char pageCode = 0x13;
constexpr unsigned char recallCode = 0x15;
} // namespace

//==============================================================================
LpNet::LpNet()
    : juce::Thread ("LP Net Thread")
{
    startSearch();
}

LpNet::LpNet (juce::String host, int port)
    : juce::Thread ("LP Net Thread"),
      usesFixedAddress (true),
      fixedHost (std::move (host)),
      fixedPort (port)
{
    startSearch();
}

LpNet::LpNet (std::unique_ptr<StreamingSocket> standingConnection)
    : juce::Thread ("LP Net Thread"),
      searches (false)
{
    adoptConnection (std::move (standingConnection));
}

void LpNet::adoptConnection (std::unique_ptr<StreamingSocket> standingConnection)
{
    jassert (! searches);

    const juce::ScopedLock sl (connectionLock);
    setConnection (standingConnection != nullptr && standingConnection->isConnected() ? std::move (standingConnection) : nullptr);
}

LpNet::~LpNet()
{
    searchWanted = false;
    stopThread (-1);

    const juce::ScopedLock sl (connectionLock);
    setConnection (nullptr);
    consoleAddress.reset();
}

void LpNet::connect()
{
    if (! searches)
        return;

    // A thread that has already connected and is only ending is no running search.
    if (isThreadRunning() && ! threadShouldExit() && ! searchFinishing)
        return;

    stopThread (-1);

    {
        const juce::ScopedLock sl (connectionLock);
        setConnection (nullptr);
    }

    startSearch();
}

bool LpNet::isConnected()
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (connection != nullptr)
            return true;
    }

    // A search thread that could not be started is started again here, so the
    // link is never left searching with no thread behind it.
    if (searchWanted && ! isThreadRunning())
        startSearch();

    return false;
}

juce::String LpNet::getConsoleDescription()
{
    const juce::ScopedLock sl (connectionLock);

    if (connection == nullptr)
        return {};

    // A numeric IPv6 address takes brackets, so the port stays readable.
    const auto host = consoleHost.containsChar (':') ? "[" + consoleHost + "]" : consoleHost;
    return host + ":" + juce::String (consolePort);
}

void LpNet::disconnect (bool restartSearch)
{
    searchWanted = false;
    stopThread (-1);

    {
        const juce::ScopedLock sl (connectionLock);
        setConnection (nullptr);
    }

    if (restartSearch)
        startSearch();
}

void LpNet::startSearch()
{
    if (! searches)
        return;

    // JUCE's startThread() does nothing while the thread still runs. A thread that
    // has just connected is on its way out, so wait for it or the restart would be
    // lost. Never called under connectionLock, so the wait cannot meet the lock.
    searchWanted = true;

    if (searchFinishing.exchange (false))
        waitForThreadToExit (-1);

    startThread();
}

void LpNet::setConnection (std::unique_ptr<StreamingSocket> newConnection)
{
    // Buffered reply bytes came from the old socket; none may pass for the new one's.
    connection = std::move (newConnection);
    replyBufferStart = 0;
    replyBufferEnd = 0;
}

void LpNet::dropConnection()
{
    {
        const juce::ScopedLock sl (connectionLock);
        setConnection (nullptr);
    }

    // Outside the lock: the restart may wait for the thread to end.
    startSearch();
}

//==============================================================================
bool LpNet::setGM (int level) { return sendCommand (0x00, (unsigned short) level, 0); }
bool LpNet::fadeGM (int rate) { return sendCommand (0x01, lookupTime (rate), 0); }
bool LpNet::activeStop() { return sendCommand (0x03, 0, 0); }
bool LpNet::activeReverse() { return sendCommand (0x03, 0, 1); }
bool LpNet::activeBally() { return sendCommand (0x03, 0, 2); }
bool LpNet::activeForward() { return sendCommand (0x03, 0, 3); }
bool LpNet::activeStep() { return sendCommand (0x03, 0, 4); }
bool LpNet::activeTap() { return sendCommand (0x0f, 0, 0); }
bool LpNet::doRecall (int recall) { return sendCommand (0x14, (unsigned short) recall, 0); }
bool LpNet::setPage (int page) { return sendCommand (0x12, (unsigned short) page, 0); }

unsigned short LpNet::lookupTime (int rate)
{
    const int magnitude = (rate == 1 || rate == -1) ? 1 : (rate == 2 || rate == -2) ? 2
                                                                                    : 3;
    return (unsigned short) (rate < 0 ? -magnitude : magnitude);
}

bool LpNet::getPage (int* page)
{
    if (! sendCommand (pageCode, 0, 0))
        return false;

    unsigned char echo = 0;

    if (! getByte (&echo))
        return false;

    if (echo != pageCode)
    {
        disconnect (true);
        return false;
    }

    unsigned short value = 0;

    if (! getShort (&value))
        return false;

    if (page != nullptr)
        *page = (int) value;

    return true;
}

bool LpNet::getRecall (int recall, RecallInfo& info)
{
    if (! sendCommand (recallCode, (unsigned short) recall, 0))
        return false;

    unsigned char byte = 0;

    if (! getByte (&byte))
        return false;

    if (byte != recallCode)
    {
        disconnect (true);
        return false;
    }

    if (! getByte (&byte))
        return false;

    info.active = byte != 0;
    info.name.clear();

    // Collected raw and decoded once, so multi-byte UTF-8 characters survive;
    // on the stack, as the cap bounds the length.
    unsigned char nameBytes[maxNameLength];
    size_t nameLength = 0;
    bool complete = false;

    while (getByte (&byte))
    {
        if (byte == 0)
        {
            complete = true;
            break;
        }

        if (nameLength >= (size_t) maxNameLength)
        {
            dropConnection(); // too long to be a name: a broken reply, like a byte that never came
            break;
        }

        nameBytes[nameLength++] = byte;
    }

    info.name = RecallName::decode (nameBytes, nameLength);
    return complete;
}

//==============================================================================
bool LpNet::sendCommand (unsigned char code, unsigned short first, unsigned short second)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (connection == nullptr)
            return false;

        const unsigned char frame[6] = { 0xff,
            code,
            (unsigned char) ((first >> 7) & 0x7f),
            (unsigned char) (first & 0x7f),
            (unsigned char) ((second >> 7) & 0x7f),
            (unsigned char) (second & 0x7f) };

        if (connection->write (frame, (int) sizeof (frame)) >= 0)
        {
            replyDeadline = juce::Time::getMillisecondCounter() + (juce::uint32) wholeReplyTimeoutMs;
            return true;
        }

        setConnection (nullptr);
    }

    startSearch();
    return false;
}

bool LpNet::getByte (unsigned char* out)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (connection == nullptr)
            return false;

        // A reply usually arrives in one segment: take what is there in one read and
        // hand it out byte by byte. Each byte still in transit gets its own time-out,
        // and the whole reply one more, so a console sending slowly but steadily
        // cannot hold the caller for as long as it likes.
        if (replyBufferStart < replyBufferEnd)
        {
            *out = replyBuffer[replyBufferStart++];
            return true;
        }

        const auto replyTimeLeft = (int) (replyDeadline - juce::Time::getMillisecondCounter());
        const int received = replyTimeLeft > 0 && connection->waitUntilReady (true, juce::jmin (replyByteTimeoutMs, replyTimeLeft)) == 1
                                 ? connection->read (replyBuffer, replyBufferSize, false)
                                 : -1;

        if (received >= 1)
        {
            replyBufferStart = 1;
            replyBufferEnd = received;
            *out = replyBuffer[0];
            return true;
        }

        setConnection (nullptr);
    }

    startSearch();
    return false;
}

bool LpNet::getShort (unsigned short* out)
{
    unsigned char high = 0, low = 0;

    if (! getByte (&high) || ! getByte (&low))
        return false;

    *out = (unsigned short) ((high << 8) | low);
    return true;
}

//==============================================================================
void LpNet::run()
{
    std::vector<unsigned char> buffer ((size_t) receiveBufferSize);

    while (! threadShouldExit())
    {
        // A plain sleep: a stop request does not cut it short.
        juce::Thread::sleep (searchPauseMs);

        if (usesFixedAddress)
        {
            if (threadShouldExit() || connectToConsole (fixedHost, fixedPort, nullptr))
                return;

            continue;
        }

        juce::Array<IpAddress> addresses;
        IpAddress::findAllIpAddresses (addresses);
        std::set<juce::uint64> consolesTried;

        for (const auto& address : addresses)
        {
            if (threadShouldExit())
                return;

            const auto result = pollInterface (address, buffer.data(), receiveBufferSize, consolesTried);

            if (result != PollResult::nothingFound)
                return;
        }
    }
}

LpNet::PollResult LpNet::pollInterface (const IpAddress& localAddress, unsigned char* buffer, int bufferSize, std::set<juce::uint64>& consolesTried)
{
    // Bound to the interface's own address, the limited broadcast leaves through
    // that interface (Linux picks the device owning the source address).
    DatagramSocket socket (Socket::anyPort, true, true, localAddress);

    if (! socket.connect (IpAddress::broadcast, discoveryPort, consoleConnectTimeoutMs))
        return PollResult::nothingFound;

    const auto poll = DiscoveryReply::makePoll();

    if (socket.write (poll.data(), (int) poll.size()) <= 0)
        return PollResult::nothingFound;

    // A sender that keeps datagrams coming must not hold the search here for ever.
    // Only the waiting counts: time spent connecting moves the deadline on, so
    // replies queued behind an unreachable console are still read.
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) replyWindowMs;

    for (;;)
    {
        const auto remaining = (int) (deadline - juce::Time::getMillisecondCounter());

        if (remaining <= 0 || socket.waitUntilReady (true, juce::jmin (replyWaitMs, remaining)) != 1)
            return PollResult::nothingFound;

        const int received = socket.read (buffer, bufferSize, false);

        IpAddress address;
        int port = 0;

        // A loopback address named in a reply from another network can only point
        // at this machine, not at the console that answered: passed over.
        if (received > 0 && DiscoveryReply::parse (buffer, received, address, port)
            && ! (address.isLoopback() && ! localAddress.isLoopback())
            && consolesTried.insert (((juce::uint64) address.toUint32() << 16) | (juce::uint64) port).second)
        {
            const auto attemptStart = juce::Time::getMillisecondCounter();

            if (connectToConsole (address.toString(), port, std::make_unique<IpAddress> (address)))
                return PollResult::connected;

            deadline += juce::Time::getMillisecondCounter() - attemptStart;
        }

        if (threadShouldExit())
            return PollResult::stopRequested;
    }
}

bool LpNet::connectToConsole (const juce::String& host, int port, std::unique_ptr<IpAddress> address)
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (address != nullptr)
            consoleAddress = std::move (address);

        consolePort = (unsigned short) port;
    }

    // Made without the lock: an attempt can take seconds, and the message thread
    // must not wait for it.
    auto socket = std::make_unique<StreamingSocket>();

    if (! socket->connect (host, port, consoleConnectTimeoutMs, [this]
            { return threadShouldExit(); }))
        return false;

    const juce::ScopedLock sl (connectionLock);
    consoleHost = host;
    setConnection (std::move (socket));
    searchFinishing = true;
    return true;
}
