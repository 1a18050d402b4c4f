#include "HttpExchange.h"

#include "consoles/TestSocket.h"

#include <chrono>

namespace HttpExchange
{
namespace
{
    std::string lowerCase (std::string text)
    {
        for (auto& c : text)
            c = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) c);

        return text;
    }

    bool fail (std::string* error, const std::string& why)
    {
        if (error != nullptr)
            *error = why;

        return false;
    }

    // A chunked body, decoded; false when it is cut short or malformed.
    bool unchunk (const std::string& raw, std::string& body)
    {
        size_t at = 0;
        body.clear();

        for (;;)
        {
            const auto lineEnd = raw.find ("\r\n", at);

            if (lineEnd == std::string::npos)
                return false;

            const auto size = std::strtoul (raw.substr (at, lineEnd - at).c_str(), nullptr, 16);
            at = lineEnd + 2;

            if (size == 0)
                return true;

            if (at + size > raw.size())
                return false;

            body.append (raw, at, size);
            at += size + 2;
        }
    }
    // True once raw holds a whole answer whose body's end is known from its
    // head (a length, or the last chunk); an answer without either ends with
    // the stream.
    bool isWhole (const std::string& raw)
    {
        const auto headEnd = raw.find ("\r\n\r\n");

        if (headEnd == std::string::npos)
            return false;

        const auto head = lowerCase (raw.substr (0, headEnd + 2));
        const auto bodyStart = headEnd + 4;

        if (const auto at = head.find ("\r\ncontent-length:"); at != std::string::npos)
            return raw.size() >= bodyStart + std::strtoul (head.c_str() + at + 17, nullptr, 10);

        if (head.find ("\r\ntransfer-encoding:") != std::string::npos && head.find ("chunked") != std::string::npos)
            return raw.size() >= bodyStart + 5 && raw.compare (raw.size() - 5, 5, "0\r\n\r\n") == 0;

        // Answers that never have a body.
        const auto status = std::atoi (raw.c_str() + raw.find (' ') + 1);
        return status == 204 || status == 304 || (status >= 100 && status < 200);
    }
} // namespace

std::string Response::header (const std::string& name) const
{
    const auto found = headers.find (lowerCase (name));
    return found != headers.end() ? found->second : std::string();
}

std::optional<Response> send (juce::uint32 address, int port, const Request& request, int timeoutMs, std::string* error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const auto hostText = juce::IPAddress (address).toString().toStdString() + ":" + std::to_string (port);

    TestSocket socket (TestSocket::Type::stream);

    if (! socket.isOpen() || ! socket.connect (address, port))
    {
        fail (error, "no connection to " + hostText);
        return std::nullopt;
    }

    auto headers = request.headers;
    headers.emplace ("Host", hostText);
    headers.emplace ("Connection", "close");

    if (! request.body.empty() || request.method == "POST")
        headers.emplace ("Content-Length", std::to_string (request.body.size()));

    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";

    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";

    text += "\r\n" + request.body;

    for (size_t sent = 0; sent < text.size();)
    {
        const auto n = socket.send (text.data() + sent, (int) (text.size() - sent));

        if (n <= 0)
        {
            fail (error, "the request to " + hostText + " could not be sent");
            return std::nullopt;
        }

        sent += (size_t) n;
    }

    std::string raw;
    char buffer[16384];

    for (;;)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0 || ! socket.waitReadable (left))
        {
            fail (error, "no whole answer from " + hostText + " within " + std::to_string (timeoutMs) + " ms");
            return std::nullopt;
        }

        const auto n = socket.receive (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break; // the end (or a reset after the answer)

        raw.append (buffer, (size_t) n);

        // Some servers keep the connection open all the same: a whole body ends the answer too.
        if (isWhole (raw))
            break;
    }

    const auto headEnd = raw.find ("\r\n\r\n");

    if (headEnd == std::string::npos || raw.compare (0, 5, "HTTP/") != 0)
    {
        fail (error, "no HTTP answer from " + hostText + " (" + std::to_string (raw.size()) + " bytes)");
        return std::nullopt;
    }

    Response response;
    const auto statusStart = raw.find (' ');
    response.status = std::atoi (raw.c_str() + statusStart + 1);

    for (size_t at = raw.find ("\r\n") + 2; at < headEnd;)
    {
        const auto lineEnd = raw.find ("\r\n", at);
        const auto line = raw.substr (at, lineEnd - at);
        at = lineEnd + 2;
        const auto colon = line.find (':');

        if (colon == std::string::npos)
            continue;

        auto value = line.substr (colon + 1);
        value.erase (0, value.find_first_not_of (" \t"));
        auto& slot = response.headers[lowerCase (line.substr (0, colon))];
        slot = slot.empty() ? value : slot + ", " + value;
    }

    const auto rawBody = raw.substr (headEnd + 4);

    if (lowerCase (response.header ("transfer-encoding")).find ("chunked") != std::string::npos)
    {
        if (! unchunk (rawBody, response.body))
        {
            fail (error, "a chunked body cut short from " + hostText);
            return std::nullopt;
        }
    }
    else
    {
        response.body = rawBody;
    }

    return response;
}
} // namespace HttpExchange
