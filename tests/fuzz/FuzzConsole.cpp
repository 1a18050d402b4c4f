/*
 * Stands in for the console's end of the link: the poll reply steers the link to the listener's
 * port, and the remaining calls work on whichever connection was accepted last.
 */
#include "FuzzConsole.h"

#include <netinet/in.h>

FuzzConsole::FuzzConsole()
{
    responder.setReplies ({ WireFrames::discoveryReply (INADDR_LOOPBACK, listener.getPort()) });
}

bool FuzzConsole::isOpen() const
{
    return responder.isOpen() && listener.isOpen();
}

bool FuzzConsole::acceptConnection (int timeoutMs)
{
    // Dropped before the wait, so after a timeout the other calls fail or return empty instead of
    // using the old connection.
    connection.reset();
    connection = listener.accept (timeoutMs);
    return connection != nullptr;
}

bool FuzzConsole::feedAndFinish (const std::uint8_t* data, size_t size)
{
    return connection != nullptr
           && connection->send (std::vector<unsigned char> (data, data + size))
           && connection->finishSending();
}

std::vector<std::uint8_t> FuzzConsole::receive (size_t count, int timeoutMs)
{
    return connection != nullptr ? connection->receive (count, timeoutMs) : std::vector<std::uint8_t>();
}

bool FuzzConsole::waitForLinkToClose (int timeoutMs)
{
    std::vector<unsigned char> ignored;
    return connection != nullptr && connection->waitForClose (timeoutMs, ignored);
}
