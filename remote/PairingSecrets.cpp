#include "PairingSecrets.h"

#include "SecureRandom.h"

std::optional<PairingSecrets> PairingSecrets::make()
{
    PairingSecrets secrets;
    secrets.token = SecureRandom::makeHex (tokenBytes);
    secrets.viewOnlyToken = SecureRandom::makeHex (tokenBytes);

    juce::uint32 number = 0;

    if (secrets.token.isEmpty() || secrets.viewOnlyToken.isEmpty() || ! SecureRandom::makeBelow (1000000u, number))
        return std::nullopt;

    secrets.code = juce::String ((int) number).paddedLeft ('0', codeDigits);
    return secrets;
}

bool PairingSecrets::isWellFormedCode (const juce::String& text)
{
    return text.length() == codeDigits && text.containsOnly ("0123456789");
}

bool PairingSecrets::secretsMatch (const juce::String& a, const juce::String& b) noexcept
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    const auto lengthA = a.getNumBytesAsUTF8();
    const auto lengthB = b.getNumBytesAsUTF8();

    if (lengthA != lengthB || lengthA == 0)
        return false;

    unsigned char difference = 0;

    for (size_t i = 0; i < lengthA; ++i)
        difference |= (unsigned char) (x[i] ^ y[i]);

    return difference == 0;
}
