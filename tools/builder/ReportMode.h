#pragma once
// ulvbuild's report mode (--rollout-report): reads the web server's access logs of the report
// address and prints what the agents reported per published version and stamp, as text or with
// --csv as a table, and with --svg FILE draws the fleet's versions and failures per day.
#include "builder/BuilderOptions.h"

namespace ulvbuild {

// Reads every log (plain or gzip-compressed, as a rotated log is) and prints the tally. Returns
// the exit code. Throws UsageError for a malformed command line, builder::BuildError for a log
// that cannot be opened or read or an SVG file that cannot be written. Damaged lines are counted,
// never fatal.
int RolloutReportMode(const Options& o);

}  // namespace ulvbuild
