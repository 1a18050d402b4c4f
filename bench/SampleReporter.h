#pragma once

#include "SampleLog.h"

#include <benchmark/benchmark.h>

/**
    Google Benchmark's console table of the aggregates, plus every repetition's wall time per
    iteration (in the benchmark's time unit) written to the sample log under
    the benchmark's name, so the report can take medians and spreads itself.
*/
class SampleReporter final : public benchmark::ConsoleReporter
{
public:
    explicit SampleReporter (SampleLog& log);

    void ReportRuns (const std::vector<Run>& runs) override;

private:
    SampleLog& samples;
};
