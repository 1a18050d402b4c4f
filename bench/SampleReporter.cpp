/*
 * Splits finished benchmark runs: repetitions without an error go to the sample log, while
 * aggregates and lone runs go on to the console table.
 */
#include "SampleReporter.h"

SampleReporter::SampleReporter (SampleLog& log)
    : samples (log)
{
}

void SampleReporter::ReportRuns (const std::vector<Run>& runs)
{
    std::vector<Run> shown;

    for (const auto& run : runs)
    {
        if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
            samples.add (run.run_name.function_name, benchmark::GetTimeUnitString (run.time_unit), run.GetAdjustedRealTime());

        // Repetitions go to the log; the screen gets their summary.
        if (run.run_type == Run::RT_Aggregate || runs.size() == 1)
            shown.push_back (run);
    }

    // Several repetitions without an aggregate leave nothing to show.
    if (! shown.empty())
        ConsoleReporter::ReportRuns (shown);
}
