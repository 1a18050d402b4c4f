#include "DelayRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in loopback (int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return a;
}

// Non-blocking mode lets drain() and flush() loop until the socket has no more to give or take,
// without stalling the one thread that serves every pair. TCP_NODELAY keeps small writes from
// being held back on top of the delay.
void tune (int handle)
{
    const int on = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL, 0) | O_NONBLOCK);
}

// Writes as much as the socket takes now; false when the peer is gone.
bool flush (int handle, std::string& bytes)
{
    while (! bytes.empty())
    {
        const auto n = ::send (handle, bytes.data(), bytes.size(), MSG_NOSIGNAL);

        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        bytes.erase (0, (size_t) n);
    }

    return true;
}

// Appends what has arrived; false at end of stream or on an error.
bool drain (int handle, std::string& into)
{
    char chunk[4096];

    for (;;)
    {
        const auto n = ::recv (handle, chunk, sizeof (chunk), 0);

        if (n > 0)
        {
            into.append (chunk, (size_t) n);
            continue;
        }

        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}
} // namespace

DelayRelay::DelayRelay (std::chrono::microseconds d)
    : delay (d)
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback (0);
    socklen_t size = sizeof (address);

    // Any failure returns before port is set and the thread starts, so getPort() stays 0 and the
    // destructor has only handles to close. Binding to port 0 lets the kernel pick, hence
    // getsockname().
    if (listener < 0 || ::pipe2 (wakeUp, O_CLOEXEC | O_NONBLOCK) != 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 8) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size) != 0)
        return;

    port = ntohs (address.sin_port);
    thread = std::thread ([this]
        { serve(); });
}

DelayRelay::~DelayRelay()
{
    if (thread.joinable())
    {
        const char stop = 1;
        // One byte makes the pipe readable, which ends even a ppoll() without a time limit;
        // serve() then returns and the join completes.
        [[maybe_unused]] const auto written = ::write (wakeUp[1], &stop, 1);
        thread.join();
    }

    for (auto& pair : pairs)
        closePair (*pair);

    for (int handle : { listener, wakeUp[0], wakeUp[1] })
        if (handle >= 0)
            ::close (handle);
}

void DelayRelay::closePair (Pair& pair)
{
    for (int* handle : { &pair.client, &pair.console })
    {
        if (*handle >= 0)
            ::close (*handle);

        *handle = -1;
    }
}

void DelayRelay::accept()
{
    const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

    if (client < 0)
        return;

    const int console = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto target = loopback (targetPort);

    if (console < 0 || ::connect (console, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) != 0)
    {
        ::close (client);

        if (console >= 0)
            ::close (console);

        return;
    }

    // Tuned only after connecting: on a non-blocking socket connect() could return with
    // EINPROGRESS, which the check above would take for a failure.
    tune (client);
    tune (console);

    auto pair = std::make_unique<Pair>();
    pair->client = client;
    pair->console = console;
    pairs.push_back (std::move (pair));
}

void DelayRelay::serve()
{
    for (;;)
    {
        std::vector<pollfd> watched { { wakeUp[0], POLLIN, 0 }, { listener, POLLIN, 0 } };
        auto nextDue = Clock::time_point::max();

        for (auto& pair : pairs)
        {
            // Pair i sits at 2 + 2 * i (client) and 3 + 2 * i (console), after the pipe and the
            // listener. POLLOUT is asked for only while bytes wait, since an idle writable socket
            // would end every ppoll() at once.
            watched.push_back ({ pair->client, (short) (POLLIN | (pair->dueToClient.empty() ? 0 : POLLOUT)), 0 });
            watched.push_back ({ pair->console, (short) (POLLIN | (pair->toConsole.empty() ? 0 : POLLOUT)), 0 });

            if (! pair->toClient.empty())
                nextDue = std::min (nextDue, pair->toClient.front().due);
        }

        timespec wait {};
        timespec* waitPointer = nullptr;

        // The wait ends when the earliest held bytes fall due: 1,500,000,000 ns left becomes 1 s
        // and 500,000,000 ns. With nothing held the pointer stays null and ppoll() waits for
        // events alone.
        if (nextDue != Clock::time_point::max())
        {
            const auto left = std::max (Clock::duration::zero(), nextDue - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
            wait.tv_sec = (time_t) (ns / 1000000000);
            wait.tv_nsec = (long) (ns % 1000000000);
            waitPointer = &wait;
        }

        if (::ppoll (watched.data(), watched.size(), waitPointer, nullptr) < 0 && errno != EINTR)
            return;

        if (watched[0].revents != 0)
            return;

        const auto now = Clock::now();

        for (size_t i = 0; i < pairs.size(); ++i)
        {
            auto& pair = *pairs[i];
            const auto& clientEvents = watched[2 + 2 * i].revents;
            const auto& consoleEvents = watched[3 + 2 * i].revents;
            bool open = true;

            if (consoleEvents & (POLLIN | POLLHUP | POLLERR))
            {
                Held held { now + delay, {} };
                open = drain (pair.console, held.bytes);

                if (! held.bytes.empty())
                    pair.toClient.push_back (std::move (held));
            }

            if (clientEvents & (POLLIN | POLLHUP | POLLERR))
                open = drain (pair.client, pair.toConsole) && open;

            // Checked on every pass, whatever ended the wait, because a due time passing raises no
            // socket event.
            while (! pair.toClient.empty() && pair.toClient.front().due <= Clock::now())
            {
                pair.dueToClient += pair.toClient.front().bytes;
                pair.toClient.pop_front();
            }

            // The old value of open comes last so that bytes already released still get a send
            // attempt when a peer has just closed.
            open = flush (pair.client, pair.dueToClient) && flush (pair.console, pair.toConsole) && open;

            if (! open)
            {
                closePair (pair);
                pairs.erase (pairs.begin() + (long) i);
                break; // the poll list no longer matches; the next pass rebuilds it
            }
        }

        // Accepted only after the loop, as a pair added before it would have no entries in
        // watched.
        if (watched[1].revents & POLLIN)
            accept();
    }
}
