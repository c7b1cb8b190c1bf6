#pragma once
// Sending the outcome reports: one GET to the INFO file's "ReportURL" at the end of a check that
// found a publication and at the end of each update step. A report is sent once, on a worker of
// its own, and never waited for: a slow or silent server delays nothing, its failure changes
// nothing, and no box is ever shown (the log tells what became of it).
#include <cstdint>

#include "autoupdate/OutcomeReport.h"

// Sends the report of `event` with its result or error code, unless the INFO file names no report
// address (or one the agent may not report to) or the installation opted out ("ReportOutcome=0").
void ReportOutcome(OutcomeEvent event, int64_t result);
// Logs the reports that were answered and gives up those that waited longer than a transfer may;
// called on every timer tick.
void PollOutcomeReports();
// Gives up every report still under way (the agent ends): nothing waits for them.
void EndOutcomeReports();
