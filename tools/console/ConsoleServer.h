#pragma once

#include "ConsoleClient.h"
#include "ConsoleOptions.h"
#include "ConsolePlatform.h"
#include "ConsoleShow.h"
#include "Desk.h"
#include "DiscoveryResponder.h"
#include "EventLog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The console's network side: the TCP command channel, the discovery
    responder and the event loop that serves them all, and the desk's
    input, on one thread.

    Frames from every client and the desk's lines act on the one shared show;
    only the page and recall queries are answered.
*/
class ConsoleServer final
{
public:
    ConsoleServer (const ConsoleOptions& options, ConsoleShow& show, EventLog& log);
    ~ConsoleServer();

    /** Opens the TCP listener (unless refusing) and the UDP responder. */
    bool open (std::string& error);

    int getTcpPort() const { return tcpPort; }
    int getUdpPort() const { return responder ? responder->getPort() : 0; }
    bool isListening() const { return listener != ConsolePlatform::noHandle; }

    /** Serves the clients and the desk until stop becomes readable. */
    void run (ConsolePlatform::Handle stop, Desk& desk);

private:
    struct Reply
    {
        // What the connection does once the reply bytes are queued.
        enum class After
        {
            carryOn,
            endlessName,
            stall,
            close
        };

        std::vector<uint8_t> bytes;
        std::string text;
        Json json;
        After after = After::carryOn;
    };

    void acceptClients();
    void serviceClient (ConsoleClient& client, bool readable, std::optional<std::string>& closeReason);
    bool handleItem (ConsoleClient& client, const FrameReader::Item& item, ConsoleClient::Clock::time_point arrived, std::optional<std::string>& closeReason);
    std::optional<Reply> interpret (const FrameReader::Frame& frame, std::string& text, Json& json);
    Reply answerPageQuery();
    Reply answerRecallQuery (int recall);
    void disconnect (const ConsoleClient& client, const std::string& reason);

    const ConsoleOptions& options;
    ConsoleShow& show;
    EventLog& log;
    std::unique_ptr<DiscoveryResponder> responder;
    std::vector<std::unique_ptr<ConsoleClient>> clients;
    ConsolePlatform::Handle listener = ConsolePlatform::noHandle;
    int tcpPort = 0;

    ConsoleServer (const ConsoleServer&) = delete;
    ConsoleServer& operator= (const ConsoleServer&) = delete;
};
