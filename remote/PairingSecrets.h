#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    One run's (or one renewal's) pairing secrets: the token of the pairing
    address, the token of the view-only pairing address and the six-digit
    code. Every one is drawn from SecureRandom; a plain value otherwise.
*/
struct PairingSecrets final
{
    /** Bytes of randomness in a token and in a session (128 bits and more). */
    static constexpr int tokenBytes = 16;

    /** Digits of the pairing code. */
    static constexpr int codeDigits = 6;

    juce::String token, viewOnlyToken, code;

    /** Fresh secrets; none if the system's random source failed. */
    static std::optional<PairingSecrets> make();

    /** True for a well-formed six-digit code. */
    static bool isWellFormedCode (const juce::String& text);

    /** Compares secrets in time that does not depend on where they differ. */
    static bool secretsMatch (const juce::String& a, const juce::String& b) noexcept;
};
