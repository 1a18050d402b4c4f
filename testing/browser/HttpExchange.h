#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

/**
    One plain HTTP/1.1 request over loopback or the test network, and its
    answer, for the browser tests: what chromedriver is asked, and the
    requests a test makes to Corvel's remote without a browser (no cookie, a
    wrong Origin). Each request opens its own connection and reads the answer
    to the end of the stream (Connection: close); bodies may be chunked.

    @code
    HttpExchange::Request request;
    request.target = "/session";
    request.headers["Cookie"] = "corvel_session=" + id;
    const auto answer = HttpExchange::send (TestSocket::addressOf ("127.0.0.1"), 6470, request);
    if (answer && answer->status == 204) ...
    @endcode
*/
namespace HttpExchange
{
struct Request
{
    std::string method = "GET";
    std::string target = "/";
    std::map<std::string, std::string> headers; // Host and Connection are added unless given
    std::string body;
};

struct Response
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case; repeated ones joined with ", "
    std::string body;

    /** The value of a header (name in any case), or an empty string. */
    std::string header (const std::string& name) const;
};

/** The answer, or nullopt (and why, in error) when no whole answer came within timeoutMs. */
std::optional<Response> send (juce::uint32 address, int port, const Request& request, int timeoutMs = 30000, std::string* error = nullptr);
} // namespace HttpExchange
