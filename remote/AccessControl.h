#pragma once

#include "CodeLimiter.h"
#include "PairingSecrets.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    Who may use the remote: the current pairing secrets, whether pairing by
    the QR address is open, the sessions of paired browsers and the devices
    they stand for, and the limit on wrong codes.

    A session is 128 random bits or more, held by the browser in an HttpOnly,
    SameSite=Strict cookie, until Corvel ends or the operator forgets it. At
    most maxDevices devices are connected at once; at most maxSessions are
    remembered, the longest unused without a connection making room.

    Plain data and no network, so it is tested alone; not thread-safe (the
    web server uses it from its I/O thread alone).
*/
class AccessControl final
{
public:
    static constexpr int maxDevices = 16;
    static constexpr int maxSessions = 64;
    static constexpr const char* cookieName = "corvel_session";

    /** A paired browser, as the window lists it. */
    struct Device
    {
        juce::String id, name, address;
        bool viewOnly = false;
        int connections = 0;
    };

    enum class Outcome
    {
        paired, // sessionSecret is the new session's
        wrongCode,
        limited, // retryAfterSeconds says when to try again
        expired, // an old token, or pairing by token is closed
        full // every remembered session is in use
    };

    struct PairResult
    {
        Outcome outcome = Outcome::expired;
        juce::String sessionSecret, deviceId;
        int retryAfterSeconds = 0;
    };

    AccessControl() = default;

    /** New secrets: old tokens and the old code pair nothing from now on; sessions stay. */
    void setSecrets (const PairingSecrets& secrets);

    /** Whether the pairing address's tokens pair; the code always does (limited). */
    void setPairingOpen (bool open) noexcept { pairingOpen = open; }

    PairResult pairWithToken (const juce::String& token, const juce::String& address, const juce::String& userAgent);
    PairResult pairWithCode (const juce::String& code, const juce::String& address, const juce::String& userAgent, juce::int64 nowMs);

    /** The device whose session the Cookie header carries, or null. */
    const Device* findByCookie (const juce::String& cookieHeader);

    const Device* findDevice (const juce::String& deviceId) const;

    /** False when the device may not connect now: maxDevices others are connected. */
    bool mayConnect (const juce::String& deviceId) const;

    void connectionOpened (const juce::String& deviceId, const juce::String& address);
    void connectionClosed (const juce::String& deviceId);

    /** Ends the device's session; false if there is none. */
    bool forget (const juce::String& deviceId);

    std::vector<Device> getDevices() const;
    int getConnectedDevices() const;

    /** The Set-Cookie value that gives a browser this session. */
    static juce::String makeSetCookie (const juce::String& sessionSecret);

    /** The session cookie's value in a Cookie header, or empty. */
    static juce::String findSessionCookie (const juce::String& cookieHeader);

    /** A short name for the browser and system a User-Agent names ("Safari on iPhone"). */
    static juce::String describeUserAgent (const juce::String& userAgent);

private:
    struct Session
    {
        juce::String secret;
        Device device;
        juce::int64 lastUsed = 0; // a counter: larger is more recent
    };

    PairResult makeSession (bool viewOnly, const juce::String& address, const juce::String& userAgent);
    Session* findSession (const juce::String& deviceId);

    std::optional<PairingSecrets> secrets;
    bool pairingOpen = false;
    std::vector<Session> sessions;
    CodeLimiter limiter;
    juce::int64 useCounter = 0;
    int nextDeviceNumber = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessControl)
};
