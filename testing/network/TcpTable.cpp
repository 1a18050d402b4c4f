#include "TcpTable.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

namespace TcpTable
{
namespace
{
    // "0100007F:1A0B": the address as the raw 32-bit value in the machine's byte order, then the port.
    bool parseEndpoint (const std::string& text, uint32_t& address, int& port)
    {
        const auto colon = text.find (':');

        if (colon == std::string::npos)
            return false;

        address = ntohl ((uint32_t) std::stoul (text.substr (0, colon), nullptr, 16));
        port = std::stoi (text.substr (colon + 1), nullptr, 16);
        return true;
    }
} // namespace

std::vector<Socket> read (const char* path)
{
    std::ifstream table (path);
    std::vector<Socket> sockets;
    std::string line;
    std::getline (table, line); // the headings

    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, remote, state, queues, timer, uid, timeout;
        Socket socket;

        if (! (fields >> slot >> local >> remote >> state >> queues >> timer >> std::hex >> socket.retransmissions >> std::dec >> uid >> timeout >> socket.inode))
            continue;

        if (! parseEndpoint (local, socket.localAddress, socket.localPort) || ! parseEndpoint (remote, socket.remoteAddress, socket.remotePort))
            continue;

        socket.state = std::stoi (state, nullptr, 16);
        sockets.push_back (socket);
    }

    return sockets;
}
} // namespace TcpTable
