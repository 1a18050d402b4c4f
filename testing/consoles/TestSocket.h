#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

/**
    An IPv4 socket of the system for the fakes and the tests, written apart
    from the link's sockets so that each checks the other: the one place in
    the fakes that knows which system it runs on (TestSocketPosix.cpp or
    TestSocketWindows.cpp). Addresses and ports are in host order. Closed
    with the object.

    @code
    TestSocket sender (TestSocket::Type::datagram);
    sender.sendTo (bytes.data(), (int) bytes.size(), 0x7f000001u, port);
    @endcode
*/
class TestSocket final
{
public:
    /** A socket handle of the system, pointer-sized so that a Winsock SOCKET fits. */
    using Handle = juce::pointer_sized_int;
    static constexpr Handle invalidHandle = -1;

    enum class Type
    {
        datagram,
        stream
    };

    /** The options a test reads or sets. */
    enum class Option
    {
        receiveBufferSize,
        sendBufferSize,
        reuseAddress,
        broadcast,
        noDelay
    };

    /** Dotted IPv4 text as inet_addr reads it, in host order (0xffffffff when it does not parse). */
    static juce::uint32 addressOf (const char* dottedText);

    /** A new socket of the type; isOpen() tells whether the system gave one. */
    explicit TestSocket (Type type);

    /** Takes over a handle (closed with this object). */
    explicit TestSocket (Handle handleToOwn);

    ~TestSocket();

    bool isOpen() const { return handle != invalidHandle; }
    Handle getHandle() const { return handle; }

    /** Hands the handle on (to a class under test); this object is closed afterwards. */
    Handle release();

    bool bind (juce::uint32 address, int port);
    bool listen (int backlog);

    /** The next connection a listening socket has waiting, or null. */
    std::unique_ptr<TestSocket> accept();

    /** A blocking connection attempt. */
    bool connect (juce::uint32 address, int port);

    int getLocalPort() const; // -1 if unknown
    juce::uint32 getLocalAddress() const; // 0 if unknown

    /** True once a read will not wait (bytes, a datagram, the end, an error, a caller to accept) within timeoutMs. */
    bool waitReadable (int timeoutMs) const;

    /** One send, never raising a signal when the peer has gone: the bytes taken, or -1. */
    int send (const void* data, int size);

    /** One receive: the bytes read, 0 at the end of the stream, -1 on an error (a reset). */
    int receive (void* buffer, int size);

    /** One datagram to the address: the bytes sent, or -1. */
    int sendTo (const void* data, int size, juce::uint32 address, int port);

    /** One datagram and its sender: the bytes read (cut to size), or -1. */
    int receiveFrom (void* buffer, int size, juce::uint32& address, int& port);

    /** Shuts the write side: the other end reads what was sent, then the end of the stream. */
    bool shutdownWrite();

    /** Closes with a reset instead of an orderly shutdown. */
    void abort();

    /** An option's value as the system reports it (-1 if it will not); non-zero is on. */
    int getOption (Option option) const;
    bool setOption (Option option, int value);

    /**
        Two stream sockets connected to each other: a socket pair where the
        system has one for streams (AF_UNIX), else a loopback TCP connection.
        Null sockets if it could not be made.
    */
    static std::pair<std::unique_ptr<TestSocket>, std::unique_ptr<TestSocket>> connectedPair();

private:
    void close();

    Handle handle = invalidHandle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestSocket)
};
