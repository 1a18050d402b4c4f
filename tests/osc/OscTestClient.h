#pragma once

#include "remote/OscReader.h"
#include "remote/OscStreamFramer.h"
#include "remote/OscWriter.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/**
    The other end of Corvel's OSC, for tests: a UDP or TCP client on loopback
    (or on a given local address) that sends messages and collects what comes
    back, each wait bounded by a generous deadline.
*/
class OscTestClient final
{
public:
    enum class Transport
    {
        udp,
        tcpSlip,
        tcpSizePrefixed
    };

    static constexpr int deadlineMs = 5000;

    OscTestClient (Transport transport, int serverPort, const juce::String& localAddress = "127.0.0.1", const juce::String& serverAddress = "127.0.0.1");

    bool isOpen() const;
    int getLocalPort() const;

    void send (const OscMessage& message);
    void sendBundle (const std::vector<OscMessage>& messages);
    void sendBytes (const std::vector<std::uint8_t>& packet); // framed for TCP
    void sendRaw (const std::vector<std::uint8_t>& bytes); // as they are

    /** Waits until count messages have come (or the deadline) and hands them over. */
    std::vector<OscMessage> receive (size_t count, int timeoutMs = deadlineMs);

    /** Waits for the message at address (or the deadline); everything read until then is kept. */
    bool waitFor (const std::string& address, int timeoutMs = deadlineMs);

    /** Reads whatever has come, without waiting. */
    void poll();

    /** The messages read so far at address, in order (kept). */
    std::vector<OscMessage> at (const std::string& address) const;

    /** Every message read so far, taken. */
    std::vector<OscMessage> take();

    /** True once a TCP server has closed the connection. */
    bool waitForClose (int timeoutMs = deadlineMs);

    /** The sizes of the packets read so far. */
    const std::vector<size_t>& getPacketSizes() const { return packetSizes; }

private:
    Transport transport;
    int serverPort;
    juce::String serverAddress;
    std::unique_ptr<juce::DatagramSocket> datagram;
    std::unique_ptr<juce::StreamingSocket> stream;
    OscStreamFramer framer;
    std::vector<OscMessage> messages;
    std::vector<size_t> packetSizes;
    bool closedByServer = false;

    /** Reads what is there within timeoutMs; false if nothing came. */
    bool pump (int timeoutMs);
    void packetArrived (const std::uint8_t* data, size_t size);
};
