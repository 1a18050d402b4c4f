#include "ResumeNotices.h"

bool ResumeNotices::resumed (juce::uint32 nowMs) noexcept
{
    // The counter wraps; the difference of two readings does not mind.
    if (lastWakeAt && (juce::int64) (juce::uint32) (nowMs - *lastWakeAt) < sameWakeMs)
        return false;

    lastWakeAt = nowMs;
    return true;
}

void ResumeNotices::suspended() noexcept
{
    lastWakeAt.reset();
}
