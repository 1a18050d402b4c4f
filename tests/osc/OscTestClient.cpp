#include "OscTestClient.h"

OscTestClient::OscTestClient (Transport t, int port, const juce::String& localAddress, const juce::String& server)
    : transport (t), serverPort (port), serverAddress (server)
{
    if (transport == Transport::udp)
    {
        datagram = std::make_unique<juce::DatagramSocket> (false);

        if (! datagram->bindToPort (0, localAddress))
            datagram.reset();

        return;
    }

    stream = std::make_unique<juce::StreamingSocket>();

    if (! stream->connect (serverAddress, serverPort, deadlineMs))
        stream.reset();
}

bool OscTestClient::isOpen() const
{
    return datagram != nullptr || (stream != nullptr && stream->isConnected());
}

int OscTestClient::getLocalPort() const
{
    return datagram != nullptr ? datagram->getBoundPort() : -1;
}

void OscTestClient::send (const OscMessage& message)
{
    sendBytes (OscWriter::message (message));
}

void OscTestClient::sendBundle (const std::vector<OscMessage>& bundle)
{
    sendBytes (OscWriter::bundle (bundle));
}

void OscTestClient::sendBytes (const std::vector<std::uint8_t>& packet)
{
    switch (transport)
    {
        case Transport::udp:
            sendRaw (packet);
            break;
        case Transport::tcpSlip:
            sendRaw (OscStreamFramer::frameSlip (packet));
            break;
        case Transport::tcpSizePrefixed:
            sendRaw (OscStreamFramer::frameWithSize (packet));
            break;
    }
}

void OscTestClient::sendRaw (const std::vector<std::uint8_t>& bytes)
{
    if (datagram != nullptr)
        datagram->write (serverAddress, serverPort, bytes.data(), (int) bytes.size());
    else if (stream != nullptr)
        stream->write (bytes.data(), (int) bytes.size());
}

bool OscTestClient::pump (int timeoutMs)
{
    std::uint8_t buffer[65536];

    if (datagram != nullptr)
    {
        if (datagram->waitUntilReady (true, timeoutMs) != 1)
            return false;

        const auto size = datagram->read (buffer, (int) sizeof (buffer), false);

        if (size <= 0)
            return false;

        packetArrived (buffer, (size_t) size);
        return true;
    }

    if (stream == nullptr || closedByServer || stream->waitUntilReady (true, timeoutMs) != 1)
        return false;

    const auto size = stream->read (buffer, (int) sizeof (buffer), false);

    if (size <= 0)
    {
        closedByServer = true;
        return false;
    }

    framer.feed (buffer, (size_t) size, [this] (const std::uint8_t* data, size_t packetSize)
        { packetArrived (data, packetSize); });
    return true;
}

void OscTestClient::packetArrived (const std::uint8_t* data, size_t size)
{
    packetSizes.push_back (size);
    OscReader::Packet packet;

    if (OscReader::read (data, size, packet))
        messages.insert (messages.end(), packet.messages.begin(), packet.messages.end());
    else
        messages.push_back ({ "/malformed-packet", {} });
}

std::vector<OscMessage> OscTestClient::receive (size_t count, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (messages.size() < count)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end || ! pump ((int) (end - now)))
            break;
    }

    return take();
}

bool OscTestClient::waitFor (const std::string& address, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        for (const auto& m : messages)
            if (m.address == address)
                return true;

        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end || ! pump ((int) (end - now)))
            return false;
    }
}

std::vector<OscMessage> OscTestClient::take()
{
    auto taken = std::move (messages);
    messages.clear();
    return taken;
}

bool OscTestClient::waitForClose (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! closedByServer)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return false;

        pump ((int) (end - now));
    }

    return true;
}

void OscTestClient::poll()
{
    while (pump (0))
    {
    }
}

std::vector<OscMessage> OscTestClient::at (const std::string& address) const
{
    std::vector<OscMessage> found;

    for (const auto& m : messages)
        if (m.address == address)
            found.push_back (m);

    return found;
}
