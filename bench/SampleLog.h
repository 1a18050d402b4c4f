#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

/**
    The raw figures of a benchmark run, appended to a text file one per line
    as "key<TAB>unit<TAB>value". Every program of the run appends to the same
    file; corvel-bench-report turns it into the table and the JSON.
*/
class SampleLog final
{
public:
    /** Opens the file for appending; an empty path writes nothing. */
    explicit SampleLog (const std::string& path);

    /** Closes the file. */
    ~SampleLog();

    bool isOpen() const { return file != nullptr; }

    void add (const std::string& key, const std::string& unit, double value);

private:
    std::FILE* file = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLog)
};
