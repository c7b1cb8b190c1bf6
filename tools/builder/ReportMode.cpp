/*
 * Feeds each log named on the command line, in the order given, into one shared tally, then prints
 * the tally on standard output as text or CSV and can also write it as an SVG chart. With --csv
 * the summary counts go to standard error, so standard output holds only the table.
 */
#include "builder/ReportMode.h"

#include <iostream>

#include "builder/HostPath.h"
#include "builder/RolloutReport.h"
#include "builder/WholeFile.h"

namespace ulvbuild {

int RolloutReportMode(const Options& o)
{
    OnlyThese(o, "--rollout-report", {"--rollout-report", "--csv", "--svg"});
    builder::RolloutTally tally;
    for (const std::string& log : o.reportLogs) {
        // A log that breaks off partway only warns: its earlier lines stay in the tally and the
        // next log is still read.
        const std::string broken = builder::ReadAccessLog(builder::HostPath(log), tally);
        if (!broken.empty())
            std::cerr << "ulvbuild: " << log << ": the rest of the file cannot be read (" << broken
                      << "); the lines before it are counted\n";
    }
    if (o.reportCsv) {
        std::cout << builder::RolloutCsv(tally);
        std::cerr << "ulvbuild: " << tally.Lines() << " lines: " << tally.Reports() << " reports, "
                  << tally.Foreign() << " foreign, " << tally.Damaged() << " damaged (skipped)\n";
    } else {
        std::cout << builder::RolloutText(tally);
    }
    if (o.reportSvg) {
        builder::WriteWholeFile(builder::HostPath(*o.reportSvg), builder::RolloutSvg(tally));
        std::cerr << "ulvbuild: wrote " << *o.reportSvg << '\n';
    }
    return kExitOk;
}

}  // namespace ulvbuild
