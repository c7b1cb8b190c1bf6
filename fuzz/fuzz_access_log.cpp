// What ulvbuild --rollout-report reads from a web server's access log, on arbitrary bytes: every
// line is a report, a foreign request, damaged or empty, and the counts add up to the lines; a
// report read back and sent again by the agent's own address builder reads back the same; and the
// text, the table and the chart are written for whatever was read. The input's first line is also
// tried as a report address: one the agent may use keeps its text in front of the query and holds
// no blank, control character or fragment.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "autoupdate/OutcomeReport.h"
#include "builder/RolloutReport.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool SameReport(const OutcomeReport& a, const OutcomeReport& b)
{
    return a.productDigest == b.productDigest && a.installed == b.installed && a.published == b.published &&
           a.stamp == b.stamp && a.bucket == b.bucket && a.event == b.event && a.result == b.result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    builder::RolloutTally tally;
    uint64_t lines = 0;
    std::string_view rest = input;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        ++lines;
        builder::LoggedReport logged;
        if (builder::ReadLogLine(line, logged) == builder::LogLineKind::Report) {
            Require(logged.report.bucket >= -1 && logged.report.bucket <= 99);
            const std::string target = OutcomeReportUrl("http://h/r", logged.report);
            Require(!target.empty());
            builder::LoggedReport again;
            const std::string resent = logged.client + " - - [10/Dec/2026:09:15:02 +0100] \"GET " +
                                       target.substr(8) + " HTTP/1.1\" 404 153 \"-\" \"-\"";
            Require(builder::ReadLogLine(resent, again) == builder::LogLineKind::Report);
            Require(SameReport(logged.report, again.report));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    tally.AddLines(input);
    Require(tally.Lines() == lines);

    uint64_t reports = 0;
    for (const builder::VersionTally& version : tally.Versions()) {
        for (const uint64_t count : version.events)
            reports += count;
        Require(version.installations > 0);
    }
    Require(reports == tally.Reports());
    builder::RolloutText(tally);
    builder::RolloutCsv(tally);
    const std::string svg = builder::RolloutSvg(tally);
    Require(svg.rfind("<svg ", 0) == 0 && svg.size() > 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0);

    const std::string address(input.substr(0, input.find('\n')));
    OutcomeReport report;
    const std::string url = OutcomeReportUrl(address, report);
    Require(url.empty() == !ReportUrlAllowed(address));
    if (!url.empty()) {
        Require(url.compare(0, address.size(), address) == 0);
        for (const char c : url)
            Require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F && c != '#');
    }
    return 0;
}
