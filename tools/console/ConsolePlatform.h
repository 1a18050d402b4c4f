#pragma once

#include "Endpoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** All that the console asks of its operating system: sockets and the wait
    for them, the addresses of an interface, standard input as something the
    wait can watch, the stop request (Ctrl+C, SIGINT, SIGTERM) and the process
    id.

    ConsolePlatformPosix.cpp and ConsolePlatformWindows.cpp implement it, one
    chosen by the build; no other file of the console includes a header of
    the operating system. Sockets are handles, noHandle where there is none;
    addresses and ports are in host order. A failed call says so and, where
    a message needs it, why, in the system's words.
*/
class ConsolePlatform final
{
public:
    /** A socket, or (on POSIX) the descriptor of standard input or of the stop request. */
    using Handle = std::intptr_t;
    static constexpr Handle noHandle = -1;

    /** What one read or write did. */
    struct Transfer
    {
        enum class Status
        {
            done, // bytes were moved
            tryLater, // nothing now: the call would have waited, or a signal cut it short
            ended, // the other side closed (reads only)
            failed // see error
        };

        Status status = Status::failed;
        size_t bytes = 0;
        std::string error;
    };

    //==============================================================================
    /** Readies the process before anything opens: standard input stays taken,
        so that no socket can become it, and a read of a terminal from its
        background fails rather than stopping the console.
    */
    static void prepareProcess();

    /** Catches the stop requests from now on: returns a handle that becomes
        readable once one arrives, or noHandle with the reason.
    */
    static Handle catchStopRequests (std::string& error);

    /** Takes the stop request that arrived on the handle and names it: "SIGINT"
        (Ctrl+C), "SIGTERM", or "none" if nothing arrived.
    */
    static std::string takeStopRequest (Handle stop);

    static int getProcessId();

    //==============================================================================
    /** Standard input as a handle that wait() watches and readStandardInput()
        reads; noHandle with the reason if it cannot be had.
    */
    static Handle openStandardInput (std::string& error);

    /** True when standard input is a terminal, where someone may type. */
    static bool isStandardInputTerminal();

    /** True when standard input is a terminal whose foreground the console does
        not hold: reading it would stop the console.
    */
    static bool isStandardInputInBackground();

    /** Reads what has arrived, once; ended at the end of the input. */
    static Transfer readStandardInput (Handle input, char* buffer, size_t size);

    //==============================================================================
    enum class Protocol
    {
        tcp,
        udp
    };

    /** A non-blocking socket, kept from child processes, whose port may be
        bound again at once as the protocol allows; noHandle with the reason.
        A UDP socket shares its port with the other sockets that share it
        (address reuse), so several consoles on one machine each receive every
        broadcast poll; a TCP port stays one listener's.
    */
    static Handle openSocket (Protocol protocol, std::string& error);

    /** What bindToEveryInterface() did. */
    enum class Binding
    {
        bound,
        portInUse, // held by a socket that does not share it with this one
        failed // see error
    };

    /** Binds the socket to port on every interface and reads back the port it
        got (the chosen one for port 0); the reason in error unless bound.
    */
    static Binding bindToEveryInterface (Handle socket, int port, int& boundPort, std::string& error);

    static bool listen (Handle socket, std::string& error);

    /** A client waiting on the listener, non-blocking and sending at once
        (no Nagle delay), with its address; noHandle when none waits.
    */
    static Handle accept (Handle listener, Endpoint& peer);

    static Transfer receive (Handle socket, uint8_t* buffer, size_t size);

    /** Sends what the socket takes now, without raising a signal if the peer has gone. */
    static Transfer send (Handle socket, const uint8_t* data, size_t size);

    static void close (Handle socket);

    //==============================================================================
    /** Where a datagram came from, and where it went: its destination address
        and the index of the interface it came in on, both 0 when unknown.
    */
    struct Arrival
    {
        Endpoint from;
        uint32_t destination = 0;
        int interfaceIndex = 0;
    };

    /** Lets a UDP socket send broadcasts and learn each datagram's destination
        (IP_PKTINFO); false with the reason if the latter cannot be had.
    */
    static bool enableBroadcastAndDestinations (Handle socket, std::string& error);

    /** Reads one datagram. A buffer of 65536 bytes holds any; a longer datagram
        than the buffer is cut, and bytes is then its whole size where the
        system tells it (POSIX), the buffer's size where it does not.
    */
    static Transfer receiveDatagram (Handle socket, uint8_t* buffer, size_t size, Arrival& arrival);

    /** Sends one datagram to the endpoint from the local address source (host
        order), or, if that fails or source is 0, from whichever address the
        system picks.
    */
    static bool sendDatagram (Handle socket, const std::vector<uint8_t>& bytes, const Endpoint& to, uint32_t source, std::string& error);

    /** The IPv4 addresses of an interface, in the system's order, each once. */
    static std::vector<uint32_t> getInterfaceAddresses (int interfaceIndex);

    /** Reads a dotted IPv4 address such as 192.168.1.20; false if it is not one. */
    static bool parseAddress (const std::string& text, uint32_t& address);

    //==============================================================================
    /** One handle for wait(), and what it found. */
    struct Watch
    {
        Handle handle = noHandle; // noHandle: not watched, never woken
        bool forWriting = false; // also wake when the socket can be written
        bool woke = false; // anything happened
        bool readable = false; // there is something to read, or the end or an error to learn
    };

    /** Waits until a watched handle wakes or timeoutMs (-1: no limit) passes. */
    static bool wait (std::vector<Watch>& watches, int timeoutMs, std::string& error);

    ConsolePlatform() = delete;
};
