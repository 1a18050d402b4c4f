#include "AccessControl.h"

#include "SecureRandom.h"

#include <algorithm>

namespace
{
// Bytes of a session's secret: more than the 128 bits asked for.
constexpr int sessionBytes = 24;
} // namespace

void AccessControl::setSecrets (const PairingSecrets& newSecrets)
{
    secrets = newSecrets;
}

AccessControl::PairResult AccessControl::makeSession (bool viewOnly, const juce::String& address, const juce::String& userAgent)
{
    if ((int) sessions.size() >= maxSessions)
    {
        // Room is made by the session unused longest among those not connected.
        auto oldest = sessions.end();

        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->device.connections == 0 && (oldest == sessions.end() || it->lastUsed < oldest->lastUsed))
                oldest = it;

        if (oldest == sessions.end())
            return { Outcome::full, {}, {}, 0 };

        sessions.erase (oldest);
    }

    Session session;
    session.secret = SecureRandom::makeHex (sessionBytes);

    if (session.secret.isEmpty())
        return { Outcome::full, {}, {}, 0 };

    session.device.id = juce::String (nextDeviceNumber++);
    session.device.name = describeUserAgent (userAgent);
    session.device.address = address;
    session.device.viewOnly = viewOnly;
    session.lastUsed = ++useCounter;
    sessions.push_back (session);

    return { Outcome::paired, session.secret, session.device.id, 0 };
}

AccessControl::PairResult AccessControl::pairWithToken (const juce::String& token, const juce::String& address, const juce::String& userAgent)
{
    if (! secrets.has_value() || ! pairingOpen)
        return { Outcome::expired, {}, {}, 0 };

    // Both are compared, whichever matches, so the time taken tells nothing.
    const bool full = PairingSecrets::secretsMatch (token, secrets->token);
    const bool viewOnly = PairingSecrets::secretsMatch (token, secrets->viewOnlyToken);

    if (! full && ! viewOnly)
        return { Outcome::expired, {}, {}, 0 };

    return makeSession (viewOnly, address, userAgent);
}

AccessControl::PairResult AccessControl::pairWithCode (const juce::String& code, const juce::String& address, const juce::String& userAgent, juce::int64 nowMs)
{
    if (const auto wait = limiter.secondsToWait (address, nowMs); wait > 0)
        return { Outcome::limited, {}, {}, wait };

    if (! secrets.has_value() || ! PairingSecrets::isWellFormedCode (code) || ! PairingSecrets::secretsMatch (code, secrets->code))
    {
        limiter.noteWrongCode (address, nowMs);
        return { Outcome::wrongCode, {}, {}, 0 };
    }

    return makeSession (false, address, userAgent);
}

const AccessControl::Device* AccessControl::findByCookie (const juce::String& cookieHeader)
{
    const auto secret = findSessionCookie (cookieHeader);

    if (secret.isEmpty())
        return nullptr;

    Session* found = nullptr;

    for (auto& session : sessions)
        if (PairingSecrets::secretsMatch (secret, session.secret))
            found = &session;

    if (found == nullptr)
        return nullptr;

    found->lastUsed = ++useCounter;
    return &found->device;
}

AccessControl::Session* AccessControl::findSession (const juce::String& deviceId)
{
    for (auto& session : sessions)
        if (session.device.id == deviceId)
            return &session;

    return nullptr;
}

const AccessControl::Device* AccessControl::findDevice (const juce::String& deviceId) const
{
    for (const auto& session : sessions)
        if (session.device.id == deviceId)
            return &session.device;

    return nullptr;
}

bool AccessControl::mayConnect (const juce::String& deviceId) const
{
    const auto* device = findDevice (deviceId);
    return device != nullptr && (device->connections > 0 || getConnectedDevices() < maxDevices);
}

void AccessControl::connectionOpened (const juce::String& deviceId, const juce::String& address)
{
    if (auto* session = findSession (deviceId))
    {
        ++session->device.connections;
        session->device.address = address;
        session->lastUsed = ++useCounter;
    }
}

void AccessControl::connectionClosed (const juce::String& deviceId)
{
    if (auto* session = findSession (deviceId); session != nullptr && session->device.connections > 0)
        --session->device.connections;
}

bool AccessControl::forget (const juce::String& deviceId)
{
    const auto before = sessions.size();
    sessions.erase (std::remove_if (sessions.begin(), sessions.end(), [&] (const Session& s)
                        { return s.device.id == deviceId; }),
        sessions.end());
    return sessions.size() != before;
}

std::vector<AccessControl::Device> AccessControl::getDevices() const
{
    std::vector<Device> devices;

    for (const auto& session : sessions)
        devices.push_back (session.device);

    return devices;
}

int AccessControl::getConnectedDevices() const
{
    return (int) std::count_if (sessions.begin(), sessions.end(), [] (const Session& s)
        { return s.device.connections > 0; });
}

juce::String AccessControl::makeSetCookie (const juce::String& sessionSecret)
{
    return juce::String (cookieName) + "=" + sessionSecret + "; Path=/; HttpOnly; SameSite=Strict";
}

juce::String AccessControl::findSessionCookie (const juce::String& cookieHeader)
{
    const auto prefix = juce::String (cookieName) + "=";

    for (const auto& part : juce::StringArray::fromTokens (cookieHeader, ";", {}))
    {
        const auto cookie = part.trim();

        if (cookie.startsWith (prefix))
            return cookie.substring (prefix.length());
    }

    return {};
}

juce::String AccessControl::describeUserAgent (const juce::String& userAgent)
{
    // The first that matches wins: iPads and Android phones name other
    // systems further on, and every browser names Safari.
    static const std::pair<const char*, const char*> systems[] = {
        { "iPad", "iPad" },
        { "iPhone", "iPhone" },
        { "Android", "Android" },
        { "CrOS", "ChromeOS" },
        { "Windows", "Windows" },
        { "Macintosh", "Mac" },
        { "Linux", "Linux" },
    };

    static const std::pair<const char*, const char*> browsers[] = {
        { "Firefox/", "Firefox" },
        { "FxiOS/", "Firefox" },
        { "Edg", "Edge" },
        { "CriOS/", "Chrome" },
        { "Chrome/", "Chrome" },
        { "Safari/", "Safari" },
    };

    juce::String system, browser;

    for (const auto& [word, name] : systems)
        if (userAgent.contains (word))
        {
            system = name;
            break;
        }

    for (const auto& [word, name] : browsers)
        if (userAgent.contains (word))
        {
            browser = name;
            break;
        }

    if (browser.isEmpty() && system.isEmpty())
        return "Browser";

    if (system.isEmpty())
        return browser;

    return (browser.isEmpty() ? juce::String ("Browser") : browser) + " on " + system;
}
