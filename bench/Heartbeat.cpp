#include "Heartbeat.h"

#include <algorithm>

Heartbeat::Heartbeat (std::chrono::microseconds i)
    : interval (i)
{
    thread = std::thread ([this]
        { post(); });
}

Heartbeat::~Heartbeat()
{
    stopping = true;
    thread.join();
    record->alive = false;
}

void Heartbeat::post()
{
    auto next = Clock::now();

    while (! stopping)
    {
        // Each beat is stamped when posted: only the message thread's delay counts.
        juce::MessageManager::callAsync ([r = record, posted = Clock::now()]
            {
                if (! r->alive)
                    return;

                r->longest = std::max (r->longest, Clock::now() - posted);
                ++r->beats; });

        next += interval;
        std::this_thread::sleep_until (next);

        // Never a burst to catch up after the thread itself was held up.
        next = std::max (next, Clock::now());
    }
}

void Heartbeat::restart()
{
    record->longest = {};
    record->beats = 0;
}

double Heartbeat::getLongestLateMs() const
{
    return std::chrono::duration<double, std::milli> (record->longest).count();
}

int Heartbeat::getBeats() const
{
    return record->beats;
}
