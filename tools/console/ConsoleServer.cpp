#include "ConsoleServer.h"

#include <algorithm>
#include <utility>

namespace
{
// The codes that frame.code() is compared with. A query's reply starts with its own code as an
// echo, and the wrongEcho option sends the code plus one, so 0x13 is then answered with 0x14.
enum Code : uint8_t
{
    gmLevel = 0x00,
    gmFade = 0x01,
    sequence = 0x03,
    tap = 0x0F,
    pageSet = 0x12,
    pageQuery = 0x13,
    recall = 0x14,
    recallQuery = 0x15
};

// std::to_string already writes a minus sign, so only positive values need a sign added: 5 gives
// "+5", -5 gives "-5" and 0 stays "0".
std::string signedText (int value)
{
    return (value > 0 ? "+" : "") + std::to_string (value);
}
} // namespace

ConsoleServer::ConsoleServer (const ConsoleOptions& o, ConsoleShow& s, EventLog& l)
    : options (o), show (s), log (l)
{
}

ConsoleServer::~ConsoleServer()
{
    clients.clear();

    // The listener can be noHandle here, after an open() that refused TCP or failed to bind.
    ConsolePlatform::close (listener);
}

bool ConsoleServer::open (std::string& error)
{
    // This value stands when refusing on a chosen port, because the block below is then skipped
    // and no socket is made. Otherwise the bind takes tcpPort as well, so that port 0 can end up
    // as a real number.
    tcpPort = options.tcpPort;

    // Refusing on a chosen port needs a real free port number first, then nothing listening on it.
    if (! options.refuseTcp || options.tcpPort == 0)
    {
        listener = ConsolePlatform::openSocket (ConsolePlatform::Protocol::tcp, error);

        if (listener == ConsolePlatform::noHandle)
        {
            error = "cannot create the TCP socket: " + error;
            return false;
        }

        const auto binding = ConsolePlatform::bindToEveryInterface (listener, options.tcpPort, tcpPort, error);

        if (binding != ConsolePlatform::Binding::bound)
        {
            error = "cannot open TCP port " + std::to_string (options.tcpPort) + ": " + error;

            if (binding == ConsolePlatform::Binding::portInUse)
                error += " (each console needs a TCP port of its own: is another one running? "
                         "--port chooses another, --port 0 any free one)";

            // The member is reset in the same step as the close, so isListening() turns false and
            // the destructor does not close the same handle again.
            ConsolePlatform::close (std::exchange (listener, ConsolePlatform::noHandle));
            return false;
        }

        if (options.refuseTcp)
        {
            // The bind has served its purpose: tcpPort now holds a number to advertise. With the
            // socket closed again, discovery still names the port but this server does not listen
            // on it.
            ConsolePlatform::close (std::exchange (listener, ConsolePlatform::noHandle));
        }
        else if (! ConsolePlatform::listen (listener, error))
        {
            error = "cannot listen on TCP port " + std::to_string (tcpPort) + ": " + error;
            return false;
        }
    }

    DiscoveryResponder::Settings settings;
    settings.udpPort = options.udpPort;
    // The port found above, not options.tcpPort, which may be 0 and would tell clients nothing.
    settings.tcpPort = tcpPort;
    settings.advertiseAddress = options.advertiseAddress;
    settings.advertisePort = options.advertisePort;
    settings.ignoreFlag = options.ignoreFlag;
    settings.floodPolls = options.floodPolls;
    settings.answerOnPoll = options.answerOnPoll;

    // Made last because its settings need the final tcpPort. run() dereferences responder without
    // a check, which is why it must not be called before this point has been reached.
    responder = std::make_unique<DiscoveryResponder> (log, settings);
    return responder->open (error);
}

void ConsoleServer::run (ConsolePlatform::Handle stop, Desk& desk)
{
    for (;;)
    {
        // One reading of the clock serves the whole setup, so isDue and msUntilDue judge a client
        // by the same moment and cannot disagree about whether it is due.
        const auto now = ConsoleClient::Clock::now();
        std::vector<ConsolePlatform::Watch> watches;
        // The order of these four entries is fixed: the code after the wait finds them as
        // watches[0] to watches[3]. A new fixed entry belongs before firstClient is taken, and
        // must not shift the others.
        watches.push_back ({ stop });
        watches.push_back ({ responder->getSocket() });
        watches.push_back ({ listener }); // noHandle while refusing: never wakes
        watches.push_back ({ desk.getInput() });

        // Client i is found at watches[firstClient + i], here 4 + i, which holds only as long as
        // clients keeps its order until the service loop has finished.
        const size_t firstClient = watches.size();
        // A negative value means that nothing is timed yet. After that the shortest wait wins:
        // clients due in 30 and 12 ms and a flood due in 20 ms give 30, then 12, and 12 stays.
        int timeout = -1;

        for (auto& client : clients)
        {
            watches.push_back ({ client->getSocket(), client->isDue (now) });

            // Clients due now wait for POLLOUT; only those paced later need a timer.
            const auto wait = client->msUntilDue (now);

            if (wait > 0)
                timeout = timeout < 0 ? wait : std::min (timeout, wait);
        }

        const auto floodWait = responder->msUntilFloodDue (now);

        // Unlike a client's wait, 0 counts here: a client that is due has its socket watched for
        // writing, while a flood has only this timeout to bring the loop round.
        if (floodWait >= 0)
            timeout = timeout < 0 ? floodWait : std::min (timeout, floodWait);

        std::string error;

        if (! ConsolePlatform::wait (watches, timeout, error))
        {
            // A failed wait ends the serving, since the woke flags could not be relied on, but it
            // still passes through endFlood() below.
            log.event ("event loop failed: " + error, Json { { "event", "error" }, { "message", error } });
            break;
        }

        // Checked before anything else, so a stop request is not held up by other work that woke
        // in the same round.
        if (watches[0].woke)
            break;

        if (watches[1].woke)
            responder->handleReadable();

        // The desk comes before the clients, so a line typed in this round already shows in the
        // answers to queries read in the same round.
        if (watches[3].woke)
            desk.handleReadable();

        // The clock is read afresh because the wait and the handlers above have taken time since
        // now.
        responder->floodIfDue (ConsoleClient::Clock::now());

        // Clients are only marked while this loop runs. Erasing one at once would move the later
        // ones down and pair them with the wrong watch.
        const size_t polledClients = watches.size() - firstClient;
        std::vector<bool> closing (polledClients, false);

        for (size_t i = 0; i < polledClients; ++i)
        {
            std::optional<std::string> closeReason;
            // Called for each polled client, woken or not, because a paced reply can fall due
            // through the timeout without any event on its socket.
            serviceClient (*clients[i], watches[firstClient + i].readable, closeReason);

            if (closeReason)
            {
                disconnect (*clients[i], *closeReason);
                closing[i] = true;
            }
        }

        // Going backwards keeps the remaining indices valid: with clients 1 and 3 closing, erasing
        // 3 first leaves 1 where it was. The test decrements after comparing, so the unsigned
        // index stops at 0 without wrapping round in the body.
        for (size_t i = polledClients; i-- > 0;)
            if (closing[i])
                clients.erase (clients.begin() + (std::ptrdiff_t) i);

        // Accepting comes last because a new client has no entry in this round's watches. It gets
        // one, and its first service, in the next round.
        if (watches[2].woke)
            acceptClients();
    }

    // Reached both on a stop request and after a failed wait.
    responder->endFlood();
}

void ConsoleServer::acceptClients()
{
    // Takes all connections that are pending, not just one per wake. The loop ends only on
    // noHandle, so it relies on accept returning that instead of waiting when there is nothing
    // more to take.
    for (;;)
    {
        Endpoint peer;
        const auto socket = ConsolePlatform::accept (listener, peer);

        if (socket == ConsolePlatform::noHandle)
            return;

        clients.push_back (std::make_unique<ConsoleClient> (socket, peer, options.replyDelayMs, options.byteDelayMs));

        log.event ("client connected " + peer.toString(),
            Json { { "event", "connected" }, { "peer", peer.toString() } });
    }
}

// Reads and handles what has arrived, then sends what is due. The client stays connected if
// closeReason is still empty on return; the early returns skip the send, so replies still queued
// at that point do not go out.
void ConsoleServer::serviceClient (ConsoleClient& client, bool readable, std::optional<std::string>& closeReason)
{
    if (readable)
    {
        std::vector<FrameReader::Item> items;
        std::string error;
        const auto result = client.receive (items, error);
        // Taken once per read, so replies to frames that arrived together are queued with the same
        // time.
        const auto arrived = ConsoleClient::Clock::now();

        switch (result)
        {
            case ConsoleClient::ReadResult::closed:
                closeReason = "closed by client";
                return;

            case ConsoleClient::ReadResult::failed:
                closeReason = "connection error: " + error;
                return;

            case ConsoleClient::ReadResult::nothing:
                break;

            case ConsoleClient::ReadResult::data:
                // The inner break leaves this loop, not the switch: once handleItem returns false,
                // the remaining items of this read are dropped.
                for (const auto& item : items)
                    if (! handleItem (client, item, arrived, closeReason))
                        break;

                // A false from handleItem without a reason means a close after sending. That case
                // has to go on to the send below, where dueToClose() supplies the reason later.
                if (closeReason)
                    return;

                break;
        }
    }

    std::string error;

    // The send comes before dueToClose() so that a client whose last byte has just gone can be
    // closed in the same round. A write error takes precedence as the reason.
    if (! client.send (ConsoleClient::Clock::now(), error))
        closeReason = "write failed: " + error;
    else if (auto reason = client.dueToClose())
        closeReason = reason;

    // With a reply delay, when replies leave is news of its own.
    if (const auto released = client.takeReleasedCount(); released > 0 && ! options.hideQueries)
    {
        const auto peer = client.getPeer().toString();
        log.event (std::to_string (released) + (released == 1 ? " reply" : " replies") + " to " + peer
                       + " released after the reply delay",
            Json { { "event", "released" }, { "peer", peer }, { "replies", released } });
    }
}

bool ConsoleServer::handleItem (ConsoleClient& client, const FrameReader::Item& item, ConsoleClient::Clock::time_point arrived, std::optional<std::string>& closeReason)
{
    const auto peer = client.getPeer().toString();

    if (! item.isFrame)
    {
        const auto count = std::to_string (item.skipped.size());
        log.event ("skipped " + count + (item.skipped.size() == 1 ? " byte" : " bytes") + " from " + peer + ": "
                       + EventLog::hex (item.skipped) + " (" + FrameReader::describe (item.reason) + ")",
            Json { { "event", "skipped" }, { "peer", peer }, { "bytes", item.skipped }, { "reason", FrameReader::describe (item.reason) } });
        return true;
    }

    const auto& frame = item.frame;
    const int framesSoFar = client.countFrame();
    const bool closeNow = options.closeAfterFrames > 0 && framesSoFar >= options.closeAfterFrames;

    Json json { { "event", "frame" }, { "peer", peer }, { "bytes", frame.toVector() }, { "code", frame.code() }, { "first", frame.first() }, { "second", frame.second() } };

    std::string text;
    auto reply = interpret (frame, text, json);
    const bool hidden = reply.has_value() && options.hideQueries;

    if (! hidden)
        log.event (reply ? std::string() : text, json);

    if (reply && ! closeNow && ! client.isStalled())
    {
        client.queue (reply->bytes, arrived);
        reply->json["peer"] = peer;
        reply->json["reply"] = reply->bytes;

        if (! hidden)
            log.event (reply->text, reply->json);

        switch (reply->after)
        {
            case Reply::After::carryOn:
                break;

            case Reply::After::endlessName:
                client.startEndlessName();
                break;

            case Reply::After::stall:
                client.stall (ConsoleClient::Clock::now());
                break;

            case Reply::After::close:
                client.closeOnceSent ("closed mid-name");
                return false;
        }
    }
    else if (reply)
    {
        const auto kind = frame.code() == pageQuery ? std::string ("page") : std::string ("recall");
        const auto what = kind + " query" + (kind == "page" ? std::string() : " " + std::to_string (EventLog::operatorNumber (frame.first())) + " " + EventLog::wireNumber (frame.first()));
        log.event (what + " not answered: " + (closeNow ? "the connection closes" : "the connection stalled"),
            Json { { "event", "unanswered" }, { "peer", peer }, { "kind", kind } });
    }

    if (closeNow)
    {
        closeReason = "closed by the console: --close-after " + std::to_string (framesSoFar) + " reached";
        return false;
    }

    return true;
}

std::optional<ConsoleServer::Reply> ConsoleServer::interpret (const FrameReader::Frame& frame, std::string& text, Json& json)
{
    const int first = frame.first();
    const int second = frame.second();

    switch (frame.code())
    {
        case gmLevel:
            show.setGrandMasterLevel (first);
            text = "gm level " + std::to_string (first);
            json["command"] = "gmLevel";
            json["level"] = first;
            return std::nullopt;

        case gmFade:
        {
            const int rate = FrameReader::Frame::toSigned14 (first);
            show.setGrandMasterFade (rate);
            text = "gm fade " + signedText (rate) + (rate < 0 ? " (fading down)" : rate > 0 ? " (fading up)"
                                                                                            : "");
            json["command"] = "gmFade";
            json["rate"] = rate;
            return std::nullopt;
        }

        case sequence:
        {
            json["command"] = "sequence";

            if (second > 4)
            {
                text = "sequence: unknown motion " + std::to_string (second) + ", ignored";
                json["motion"] = "unknown";
                return std::nullopt;
            }

            const auto motion = (ConsoleShow::Motion) second;
            show.setMotion (motion);
            text = std::string ("sequence ") + ConsoleShow::motionName (motion);
            json["motion"] = ConsoleShow::motionName (motion);
            return std::nullopt;
        }

        case tap:
            show.tap();
            text = "tap";
            json["command"] = "tap";
            json["taps"] = show.getTapCount();
            return std::nullopt;

        case pageSet:
        {
            const bool applied = show.setPage (first);
            text = "page set " + std::to_string (EventLog::operatorNumber (first)) + " " + EventLog::wireNumber (first);

            if (! applied)
                text += " ignored: pages run from " + std::to_string (EventLog::operatorNumber (0)) + " to "
                        + std::to_string (EventLog::operatorNumber (ConsoleShow::numPages - 1)) + ", staying on page "
                        + std::to_string (EventLog::operatorNumber (show.getPage()));

            json["command"] = "pageSet";
            json["page"] = first;
            json["applied"] = applied;
            return std::nullopt;
        }

        case pageQuery:
            json["command"] = "pageQuery";
            return answerPageQuery();

        case recall:
        {
            const auto putOut = show.fireRecall (first);
            json["command"] = "recall";
            json["recall"] = first;
            json["page"] = show.getPage();
            json["applied"] = putOut.has_value();

            if (! putOut)
            {
                text = "recall " + std::to_string (EventLog::operatorNumber (first)) + " " + EventLog::wireNumber (first)
                       + " ignored: recalls run from " + std::to_string (EventLog::operatorNumber (0)) + " to "
                       + std::to_string (EventLog::operatorNumber (ConsoleShow::recallsPerPage - 1));
                return std::nullopt;
            }

            const auto name = show.getRecallName (first);
            const bool active = show.isRecallActive (first);
            text = EventLog::recallState (first, name, active, *putOut, true);
            json["name"] = name;
            json["active"] = active;
            json["putOut"] = *putOut;
            return std::nullopt;
        }

        case recallQuery:
            json["command"] = "recallQuery";
            json["recall"] = first;
            return answerRecallQuery (first);

        default:
            text = "unknown command 0x" + EventLog::hex ({ frame.code() }) + " (arguments " + std::to_string (first) + ", "
                   + std::to_string (second) + "), not answered";
            json["command"] = "unknown";
            return std::nullopt;
    }
}

ConsoleServer::Reply ConsoleServer::answerPageQuery()
{
    const int page = show.getPage();
    Reply reply;
    reply.bytes = { (uint8_t) (options.wrongEcho ? pageQuery + 1 : pageQuery), (uint8_t) (page >> 8), (uint8_t) page };
    reply.text = "page query -> " + std::to_string (EventLog::operatorNumber (page)) + " " + EventLog::wireNumber (page)
                 + (options.wrongEcho ? " (with wrong echo byte)" : "");
    reply.json["event"] = "query";
    reply.json["kind"] = "page";
    reply.json["page"] = page;
    reply.json["wrongEcho"] = options.wrongEcho;

    if (options.stallReply)
    {
        reply.bytes.resize (1);
        reply.after = Reply::After::stall;
        reply.text = "page query -> echo byte only, then silence (--stall-reply)";
        reply.json["cut"] = "stall";
    }

    return reply;
}

ConsoleServer::Reply ConsoleServer::answerRecallQuery (int number)
{
    const auto name = show.getRecallName (number);
    const bool active = show.isRecallActive (number);
    const bool exists = number < ConsoleShow::recallsPerPage;

    Reply reply;
    reply.bytes = { (uint8_t) (options.wrongEcho ? recallQuery + 1 : recallQuery), (uint8_t) (active ? 1 : 0) };
    reply.text = "recall query " + std::to_string (EventLog::operatorNumber (number)) + " " + EventLog::wireNumber (number) + " -> ";

    if (options.endlessName)
    {
        reply.after = Reply::After::endlessName;
        reply.text += std::string ("endless name, ") + (active ? "active" : "inactive") + " (--endless-name)";
    }
    else if (options.closeMidName)
    {
        reply.after = Reply::After::close;
        reply.bytes.insert (reply.bytes.end(), name.begin(), name.begin() + (std::ptrdiff_t) std::min<size_t> (name.size(), 2));
        reply.text += std::string (active ? "active" : "inactive") + ", " + std::to_string (reply.bytes.size() - 2)
                      + " name bytes, then the connection closes (--close-mid-name)";
    }
    else
    {
        reply.bytes.insert (reply.bytes.end(), name.begin(), name.end());
        reply.bytes.push_back (0);
        reply.text += EventLog::quote (name) + " " + (active ? "active" : "inactive") + (exists ? "" : " (no such recall)");
    }

    if (options.wrongEcho)
        reply.text += " (with wrong echo byte)";

    reply.json["event"] = "query";
    reply.json["kind"] = "recall";
    reply.json["recall"] = number;
    reply.json["page"] = show.getPage();
    reply.json["name"] = name;
    reply.json["active"] = active;
    reply.json["wrongEcho"] = options.wrongEcho;
    reply.json["endless"] = reply.after == Reply::After::endlessName;

    if (reply.after == Reply::After::close)
        reply.json["cut"] = "mid-name";

    return reply;
}

// Only logs the end of a connection, with the time since a stall if there was one. The client must
// still exist here; run() erases it afterwards.
void ConsoleServer::disconnect (const ConsoleClient& client, const std::string& reason)
{
    const auto peer = client.getPeer().toString();
    auto json = Json { { "event", "disconnected" }, { "peer", peer }, { "reason", reason } };
    std::string stallText;

    if (client.isStalled())
    {
        const auto stalledMs = client.msSinceStall (ConsoleClient::Clock::now());
        json["stalledMs"] = stalledMs;
        stallText = ", " + std::to_string (stalledMs) + " ms after the stall";
    }

    log.event ("client disconnected " + peer + " (" + reason + stallText + ")", json);
}
