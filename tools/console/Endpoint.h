#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>

/** An IPv4 address and port, both in host order, as printed in events. */
struct Endpoint final
{
    uint32_t address = 0;
    uint16_t port = 0;

    static Endpoint fromSockaddr (const sockaddr_in& socketAddress);
    sockaddr_in toSockaddr() const;

    /** "a.b.c.d" */
    static std::string addressToString (uint32_t hostOrderAddress);

    /** "a.b.c.d:port" */
    std::string toString() const;

    /** Opens a non-blocking socket of this type (SOCK_STREAM, SOCK_DGRAM) on port
        of every local interface and reads back the port it got (the chosen one
        for port 0). Returns the socket, or -1 with a reason naming what ("TCP",
        "UDP").
    */
    static int openOnEveryInterface (int type, int port, const char* what, int& boundPort, std::string& error);
};
