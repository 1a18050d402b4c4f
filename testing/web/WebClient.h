#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/**
    A browser's side of Corvel's remote for tests and benchmarks, over one
    TCP connection: plain HTTP requests, then (if asked) a WebSocket on the
    same connection, and raw bytes for what no browser would send.

    Every call waits at most its deadline and reports failure as a result.
    Pings from the server are answered while receive() waits, as a browser
    does; a client that never calls receive() answers none.

    @code
    WebClient client (port);
    ASSERT_TRUE (client.connect());
    auto reply = client.get ("/pair/" + token);
    auto cookie = WebClient::sessionCookie (*reply);
    WebClient page (port);
    ASSERT_TRUE (page.connect() && page.openSocket (cookie));
    auto state = page.receive();
    @endcode
*/
class WebClient final
{
public:
    /** A generous deadline: a loaded machine never fails a test by it. */
    static constexpr int defaultTimeoutMs = 10000;

    struct Reply
    {
        int status = 0;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;

        std::string header (const std::string& lowerCaseName) const;
    };

    using Headers = std::vector<std::pair<std::string, std::string>>;

    /** A client of 127.0.0.1:port; requests name host (or "127.0.0.1:port"). */
    explicit WebClient (int port, std::string host = {});
    ~WebClient();

    bool connect (int timeoutMs = defaultTimeoutMs);

    /** One request on this connection, and its answer. */
    std::optional<Reply> request (const std::string& method, const std::string& target, const Headers& headers = {}, const std::string& body = {}, int timeoutMs = defaultTimeoutMs);

    std::optional<Reply> get (const std::string& target, const std::string& cookie = {});

    /** POST /pair with the code, as the pairing page's form sends it. */
    std::optional<Reply> postCode (const std::string& code, const std::string& cookie = {});

    /**
        Upgrades this connection to a WebSocket at /ws with the session cookie
        (a "name=value" pair) and an Origin (by default Corvel's own page). On
        refusal, false, and refusedStatus holds the HTTP status if one came.
    */
    bool openSocket (const std::string& cookie, std::optional<std::string> origin = std::nullopt, int* refusedStatus = nullptr, int timeoutMs = defaultTimeoutMs);

    bool send (const std::string& text, int timeoutMs = defaultTimeoutMs);
    bool sendBinary (const std::string& bytes, int timeoutMs = defaultTimeoutMs);

    /** The next text message, or none when the connection ended or the deadline passed. */
    std::optional<std::string> receive (int timeoutMs = defaultTimeoutMs);

    /** Messages as they come, until one contains the text; the last read, or none. */
    std::optional<std::string> receiveContaining (const std::string& text, int timeoutMs = defaultTimeoutMs);

    /** True once the server has ended the connection (read until then, pings unanswered). */
    bool waitForServerClose (int timeoutMs = defaultTimeoutMs);

    /** Writes bytes as they are, outside any protocol. */
    bool sendRaw (const std::string& bytes, int timeoutMs = defaultTimeoutMs);

    /** Everything the server sends until it closes the connection or the deadline passes. */
    std::string readRaw (int timeoutMs = defaultTimeoutMs);

    void close();

    /** The "corvel_session=VALUE" pair of a reply's Set-Cookie, or empty. */
    static std::string sessionCookie (const Reply& reply);

    /** The Origin of Corvel's own page as this client reaches it. */
    std::string ownOrigin() const { return "http://" + host; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string host;
};
