#include "FrameReader.h"

#include <algorithm>

std::vector<FrameReader::Item> FrameReader::append (const uint8_t* data, size_t size)
{
    buffer.insert (buffer.end(), data, data + size);
    std::vector<Item> items;

    while (! buffer.empty())
    {
        const auto start = std::find (buffer.begin(), buffer.end(), frameStart);

        if (start != buffer.begin())
        {
            skip (items, (size_t) (start - buffer.begin()), SkipReason::noFrameStart);
            continue;
        }

        if (buffer.size() < frameSize)
            break;

        const bool argumentsValid = std::all_of (buffer.begin() + 2, buffer.begin() + frameSize, [] (uint8_t b)
            { return b < 0x80; });

        if (! argumentsValid)
        {
            // Drop everything up to the next start byte, so a stray 0xFF cannot swallow a real frame.
            const auto next = std::find (buffer.begin() + 1, buffer.end(), frameStart);
            skip (items, (size_t) (next - buffer.begin()), SkipReason::badArgumentByte);
            continue;
        }

        Item item;
        item.isFrame = true;
        std::copy (buffer.begin(), buffer.begin() + frameSize, item.frame.bytes.begin());
        items.push_back (item);
        buffer.erase (buffer.begin(), buffer.begin() + frameSize);
    }

    return items;
}

void FrameReader::skip (std::vector<Item>& items, size_t count, SkipReason reason)
{
    // Runs of the same kind merge, so one burst of noise is reported once.
    if (items.empty() || items.back().isFrame || items.back().reason != reason)
    {
        Item item;
        item.reason = reason;
        items.push_back (item);
    }

    auto& run = items.back().skipped;
    run.insert (run.end(), buffer.begin(), buffer.begin() + (std::ptrdiff_t) count);
    buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) count);
}

const char* FrameReader::describe (SkipReason reason)
{
    switch (reason)
    {
        case SkipReason::noFrameStart:
            return "outside a frame";
        case SkipReason::badArgumentByte:
            return "argument byte above 0x7F";
    }

    return "";
}
