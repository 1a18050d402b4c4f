// corvel-fault-peer: a misbehaving console for the fault tests, for the faults
// that corvel-console's own options do not cover. See usage() below.
//
// Prints one line per event ("EVENT key=value ..."), flushed at once, and runs
// until SIGTERM or SIGINT. Only for private network namespaces: it floods and
// answers on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr int discoveryPort = 6454;
constexpr unsigned char pageCode = 0x13;
constexpr unsigned char recallCode = 0x15;

// The kind of variable a signal handler may write. The main loop reads it once a round, and a
// round waits 50 ms at most in poll().
volatile std::sig_atomic_t stopRequested = 0;

void onSignal (int)
{
    stopRequested = 1;
}

void usage()
{
    std::puts ("usage: corvel-fault-peer MODE [--answer-port N] [--answer-on-poll K]\n"
               "\n"
               "Modes:\n"
               "  stall           answers polls on UDP 6454 with its own TCP port; answers a\n"
               "                  page query with its first byte only and then sends nothing,\n"
               "                  keeping the connection open; reports how long the client\n"
               "                  waited before it closed the connection.\n"
               "  close-mid-name  answers polls likewise; answers page queries in full, and a\n"
               "                  recall query with the echo, the state and two name bytes,\n"
               "                  then closes the connection.\n"
               "  flood           answers no poll: floods the source port of the latest poll\n"
               "                  with invalid datagrams (about one a millisecond). With\n"
               "                  --answer-port N, the Kth poll (--answer-on-poll, default 3)\n"
               "                  also gets, amid the junk, one valid reply naming\n"
               "                  127.0.0.1:N.\n"
               "\n"
               "Events: listening tcp=N | poll from=N | flooded to=N datagrams=N |\n"
               "  answered to=N | connected | stalled | closed-by-client after_ms=N |\n"
               "  closed-mid-name | disconnected | stopped");
}

// Standard output into a pipe is block-buffered: without the flush, a test that waits for an event
// would not see it until the buffer filled or the process ended.
void report (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

Bytes makeReply (int port, unsigned char flagsHigh = 0, unsigned char address0 = 127, int length = 20)
{
    Bytes reply { 'T', 'E', 'V', 'R', 'O', 'l', 'p', 0, 0x41, 0x00, 0x00, 0x01, address0, 0, 0, (unsigned char) (address0 == 0 ? 0 : 1), (unsigned char) (port >> 8), (unsigned char) port, flagsHigh, 0 };
    // Cuts or pads: a length of 19 drops the last byte, and 1100 adds 1080 zeros.
    reply.resize ((size_t) length, 0);
    return reply;
}

// Datagrams that a client must ignore, each kind in turn.
Bytes makeJunk (unsigned counter, std::mt19937& random, int port)
{
    switch (counter % 8)
    {
        case 0:
        {
            // From 0 to 1100 bytes. main() seeds the generator with a constant, so the sequence of
            // junk is the same in each run.
            Bytes bytes (random() % 1101);

            for (auto& b : bytes)
                b = (unsigned char) random();

            return bytes;
        }
        case 1:
            return makeReply (port, 0x01); // ignore flag set
        case 2:
            return makeReply (port, 0, 0); // address 0.0.0.0
        case 3:
            return makeReply (port, 0, 127, 19); // one byte short
        case 4:
            return makeReply (0); // port 0
        case 5:
        {
            auto bytes = makeReply (port);
            bytes[8] = 0x00; // opcode in the other byte order
            bytes[9] = 0x41;
            return bytes;
        }
        case 6:
            // Sent as a datagram without payload, which UDP allows: the client's receive call then
            // returns a length of 0.
            return {};
        default:
        {
            auto bytes = makeReply (port, 0, 127, 1100);
            bytes[7] = 'X'; // the magic's zero byte missing
            return bytes;
        }
    }
}

// Returns the bound socket, or -1. A failed socket() is noticed only at the bind check, as
// setsockopt() on a handle of -1 merely fails.
int openUdp()
{
    const int handle = ::socket (AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    // Bound to every address, so that broadcast polls arrive as well as those sent to loopback.
    local.sin_addr.s_addr = htonl (INADDR_ANY);
    local.sin_port = htons (discoveryPort);

    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
        return -1;

    return handle;
}

// Port 0 in the address lets the system choose a free port, and getsockname() reads back which one
// it was. The caller's port is written only on success.
int openListener (int& port)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (local);

    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
        || ::getsockname (handle, reinterpret_cast<sockaddr*> (&local), &length) != 0 || ::listen (handle, 8) != 0)
        return -1;

    port = ntohs (local.sin_port);
    return handle;
}

void sendTo (int udp, const Bytes& bytes, int port)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    target.sin_port = htons ((uint16_t) port);
    ::sendto (udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&target), sizeof (target));
}

// One TCP connection. pending holds bytes received but not yet used as a whole frame, and
// stalledAt means something only while stalled is true. A negative handle marks a closed client,
// which main() removes at the end of the round.
struct Client
{
    int handle = -1;
    Bytes pending;
    bool stalled = false;
    Clock::time_point stalledAt;
};

// Once a client has stalled, the event passed in gives way to the time it waited. The client stays
// in main()'s list, because the loop there finds clients by their position.
void closeClient (Client& client, const char* event)
{
    if (client.stalled)
    {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - client.stalledAt).count();
        report ("closed-by-client after_ms=" + std::to_string (waited));
    }
    else if (event != nullptr)
    {
        report (event);
    }

    ::close (client.handle);
    client.handle = -1;
}

// Acts on every whole frame received; false once the connection was closed here.
bool serveFrames (Client& client, bool stallMode)
{
    // A frame is six bytes: 0xff, the code, and four more that are not looked at. From 00 ff 13 00
    // 00 00 00 the first byte is dropped, and the six left are one page query. Up to five bytes
    // stay in pending until more arrive.
    while (client.pending.size() >= 6)
    {
        if (client.pending[0] != 0xff)
        {
            // Drops a single byte, so that the search for the next frame start misses none.
            client.pending.erase (client.pending.begin());
            continue;
        }

        const unsigned char code = client.pending[1];
        client.pending.erase (client.pending.begin(), client.pending.begin() + 6);

        if (code == pageCode)
        {
            if (stallMode)
            {
                const unsigned char first = pageCode;
                ::send (client.handle, &first, 1, MSG_NOSIGNAL);
                client.stalled = true;
                client.stalledAt = Clock::now();
                report ("stalled");
                // Frames that came along with the query are thrown away, so they are not taken up
                // when more bytes arrive. The connection stays open, and main() notices when the
                // client closes it.
                client.pending.clear();
                return true;
            }

            const unsigned char reply[] = { pageCode, 0x00, 0x00 };
            ::send (client.handle, reply, sizeof (reply), MSG_NOSIGNAL);
        }
        else if (code == recallCode && ! stallMode)
        {
            const unsigned char partial[] = { recallCode, 0x01, 'H', 'a' };
            ::send (client.handle, partial, sizeof (partial), MSG_NOSIGNAL);
            // Frames still in pending are given up with the connection. The handle is -1 from here
            // on and must not be used again.
            closeClient (client, "closed-mid-name");
            return false;
        }
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || std::strcmp (argv[1], "--help") == 0)
    {
        usage();
        // Status 2 stands for wrong usage, as in the checks below, while asking for help is a
        // success.
        return argc < 2 ? 2 : 0;
    }

    const std::string mode = argv[1];
    int answerPort = 0;
    int answerOnPoll = 3;

    for (int i = 2; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--answer-port") == 0)
            answerPort = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--answer-on-poll") == 0)
            answerOnPoll = std::atoi (argv[i + 1]);
        else
            return (usage(), 2);
    }

    if (mode != "stall" && mode != "close-mid-name" && mode != "flood")
        return (usage(), 2);

    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);
    // The sends to clients already pass MSG_NOSIGNAL; this also keeps the process alive when
    // report() writes to a pipe whose reader has gone.
    std::signal (SIGPIPE, SIG_IGN);

    const bool floodMode = mode == "flood";
    const bool stallMode = mode == "stall";

    const int udp = openUdp();
    int tcpPort = 0;
    // Flood mode wants no TCP port. Its -2 differs from the -1 of a failed openListener(), so the
    // check below lets it through, and the event then says tcp=0.
    const int listener = floodMode ? -2 : openListener (tcpPort);

    if (udp < 0 || listener == -1)
    {
        std::fprintf (stderr, "corvel-fault-peer: cannot open UDP %d or a TCP port\n", discoveryPort);
        return 1;
    }

    report ("listening tcp=" + std::to_string (tcpPort));

    std::vector<Client> clients;
    std::mt19937 random (6454);
    int polls = 0;
    int floodTarget = 0;
    unsigned floodCount = 0;
    bool answerDue = false;

    while (! stopRequested)
    {
        // Rebuilt each round in a fixed order: UDP first, then the listener if there is one, then
        // the clients in list order. The code below relies on these positions.
        std::vector<pollfd> fds { { udp, POLLIN, 0 } };

        if (listener >= 0)
            fds.push_back ({ listener, POLLIN, 0 });

        for (const auto& client : clients)
            fds.push_back ({ client.handle, POLLIN, 0 });

        // While flooding, the 1 ms timeout sets the pace of one junk datagram a round; otherwise
        // 50 ms is enough to notice a stop. An error, such as a signal interrupting the wait,
        // leads back to the loop condition.
        if (::poll (fds.data(), (nfds_t) fds.size(), floodTarget > 0 ? 1 : 50) < 0)
            continue;

        if ((fds[0].revents & POLLIN) != 0)
        {
            unsigned char buffer[2048];
            sockaddr_in sender {};
            socklen_t senderLength = sizeof (sender);

            if (::recvfrom (udp, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength) >= 0)
            {
                const int from = ntohs (sender.sin_port);
                report ("poll from=" + std::to_string (from));
                ++polls;

                if (floodMode)
                {
                    // The count for the old target goes out when the next poll arrives, since the
                    // flood then moves to that poll's source port and counts from 0.
                    if (floodTarget > 0)
                        report ("flooded to=" + std::to_string (floodTarget) + " datagrams=" + std::to_string (floodCount));

                    floodTarget = from;
                    floodCount = 0;
                    // True for the Kth poll alone, counting from 1. If another poll comes before
                    // the answer has gone out, this turns false again and that answer is never
                    // sent.
                    answerDue = answerPort > 0 && polls == answerOnPoll;
                }
                else
                {
                    ::sendto (udp, makeReply (tcpPort).data(), 20, 0, reinterpret_cast<sockaddr*> (&sender), senderLength);
                }
            }
        }

        if (floodTarget > 0)
        {
            sendTo (udp, makeJunk (floodCount++, random, answerPort > 0 ? answerPort : 6455), floodTarget);

            // The valid reply comes in the middle of the junk, not first.
            if (answerDue && floodCount == 100)
            {
                // floodCount was raised just above, so exactly 100 junk datagrams, numbers 0 to
                // 99, have gone to this port before the valid reply.
                sendTo (udp, makeReply (answerPort), floodTarget);
                report ("answered to=" + std::to_string (floodTarget));
                answerDue = false;
            }
        }

        if (listener >= 0 && (fds[1].revents & POLLIN) != 0)
        {
            const int handle = ::accept (listener, nullptr, nullptr);

            if (handle >= 0)
            {
                Client client;
                client.handle = handle;
                // The new client has no entry in fds yet. The loop below runs over fds, not over
                // clients, so this one is first read in the next round.
                clients.push_back (client);
                report ("connected");
            }
        }

        const size_t firstClient = listener >= 0 ? 2 : 1;

        for (size_t i = firstClient; i < fds.size(); ++i)
        {
            // A hang-up or an error counts as readable: recv() then returns what is left, or 0 or
            // -1, which closes the client below.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            auto& client = clients[i - firstClient];
            unsigned char buffer[512];
            const auto got = ::recv (client.handle, buffer, sizeof (buffer), 0);

            if (got <= 0)
            {
                closeClient (client, "disconnected");
                // The entry is kept for now: erasing it here would shift the later clients away
                // from their places in fds.
                continue;
            }

            client.pending.insert (client.pending.end(), buffer, buffer + got);
            // The result is not needed, because a client closed in there has a negative handle and
            // goes with the others below.
            serveFrames (client, stallMode);
        }

        clients.erase (std::remove_if (clients.begin(), clients.end(), [] (const Client& c)
                           { return c.handle < 0; }),
            clients.end());
    }

    // Connections still open at the stop are closed without an event, so a stalled client reports
    // a waiting time only when its connection ended before the stop.
    for (auto& client : clients)
        ::close (client.handle);

    report ("stopped");
    return 0;
}
