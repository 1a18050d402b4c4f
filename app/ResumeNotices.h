#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Tells the resume notices of one wake from those of separate wakes.

    Windows sends two notices for a wake that the user starts (an automatic
    resume, then a resume from suspend), a few moments apart. Acting on both
    would drop the connection that the first one made, so a notice that comes
    within sameWakeMs of the last wake, with no suspend notice in between, is
    the same wake. Pure: the caller gives the time.
*/
class ResumeNotices final
{
public:
    /** How long after a wake another resume notice still belongs to it. */
    static constexpr int sameWakeMs = 5000;

    ResumeNotices() = default;

    /** A resume notice at nowMs (a millisecond counter): true when it starts a wake. */
    bool resumed (juce::uint32 nowMs) noexcept;

    /** A suspend notice: the next resume notice starts a wake. */
    void suspended() noexcept;

private:
    std::optional<juce::uint32> lastWakeAt;
};
