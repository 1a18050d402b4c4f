#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** A bare TCP or UDP socket on loopback for talking raw bytes to the
    console in tests, with no code shared with the Corvel client.
*/
class RawConnection final
{
public:
    /** A TCP connection to 127.0.0.1:port; check isOpen(). */
    static RawConnection tcp (int port);

    /** A UDP socket bound to 127.0.0.1 on a free port. */
    static RawConnection udp();

    RawConnection (RawConnection&& other) noexcept;
    ~RawConnection();

    bool isOpen() const { return fd >= 0; }

    /** errno of the failed connect, 0 if it succeeded. */
    int getConnectError() const { return connectError; }

    bool send (const std::vector<uint8_t>& bytes);

    /** Sends one datagram to 127.0.0.1:port. */
    bool sendTo (int port, const std::vector<uint8_t>& bytes);

    /** Reads exactly count bytes, giving up after timeoutMs of silence. */
    std::vector<uint8_t> read (size_t count, int timeoutMs = 15000);

    /** Reads until the peer closes; false if it did not within timeoutMs. */
    bool waitForClose (int timeoutMs = 15000);

    /** One datagram (possibly an empty one); nothing if none came within timeoutMs. */
    std::optional<std::vector<uint8_t>> receiveDatagram (int timeoutMs = 15000);

    /** The local port the socket is bound to. */
    int getLocalPort() const;

    /** True if nothing at all is waiting to be read right now. */
    bool nothingPending();

    /** Closes the socket. */
    void close();

private:
    explicit RawConnection (int socket, int error = 0) : fd (socket), connectError (error) {}
    bool waitReadable (int timeoutMs);

    int fd = -1;
    int connectError = 0;

    RawConnection (const RawConnection&) = delete;
    RawConnection& operator= (const RawConnection&) = delete;
};
