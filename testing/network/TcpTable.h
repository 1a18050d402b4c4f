#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    The IPv4 TCP sockets of a network namespace, as the kernel lists them in
    /proc/net/tcp: what the tests and benchmarks read to see a connection
    attempt under way (a SYN sent and unanswered) or a connection standing.
*/
namespace TcpTable
{
/** The kernel's socket states, as the hexadecimal "st" column gives them. */
enum State
{
    established = 0x01,
    synSent = 0x02
};

/** One row of the table. Addresses are in host order. */
struct Socket
{
    uint32_t localAddress = 0;
    int localPort = 0;
    uint32_t remoteAddress = 0;
    int remotePort = 0;
    int state = 0;
    int retransmissions = 0; // SYNs sent again so far, while connecting
    unsigned long inode = 0;
};

/** This process's namespace. */
inline constexpr const char* processTable = "/proc/net/tcp";

/** The calling thread's namespace, for a thread that entered a namespace of its own. */
inline constexpr const char* threadTable = "/proc/thread-self/net/tcp";

/** Every row of the table at path; empty when it cannot be read. */
std::vector<Socket> read (const char* path = processTable);
} // namespace TcpTable
