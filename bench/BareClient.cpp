/*
 * Exchanges raw bytes with a console over one blocking IPv4 socket. connect() must succeed before
 * the other calls are of use, and the destructor closes the handle.
 */
#include "BareClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

BareClient::~BareClient()
{
    if (handle >= 0)
        ::close (handle);
}

bool BareClient::connect (const std::string& address, int port)
{
    handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (handle < 0)
        return false;

    const int on = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));

    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons ((uint16_t) port);

    // Takes a numeric IPv4 address only; a host name fails here because nothing is looked up.
    if (::inet_pton (AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;

    return ::connect (handle, reinterpret_cast<sockaddr*> (&target), sizeof (target)) == 0;
}

bool BareClient::send (const unsigned char* bytes, size_t size)
{
    // A partial send counts as failure. MSG_NOSIGNAL makes a broken connection an error return
    // instead of a SIGPIPE that would end the process.
    return ::send (handle, bytes, size, MSG_NOSIGNAL) == (ssize_t) size;
}

bool BareClient::receive (size_t size)
{
    if (size > sizeof (buffer))
        return false;

    for (size_t got = 0; got < size;)
    {
        const auto n = ::recv (handle, buffer + got, size - got, 0);

        // Zero means that the peer closed the connection, a negative value an error; either way
        // the reply stays incomplete.
        if (n <= 0)
            return false;

        got += (size_t) n;
    }

    return true;
}

bool BareClient::roundTrip (const unsigned char* frame, size_t frameSize, size_t replySize)
{
    return send (frame, frameSize) && receive (replySize);
}
