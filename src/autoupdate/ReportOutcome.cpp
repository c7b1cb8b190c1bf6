/*
 * Builds an outcome report from the stored versions, stamp and rollout bucket, turns it into an
 * address with OutcomeReportUrl, and starts a request for it that the agent never waits on.
 * PollOutcomeReports, run on every timer tick, logs each answer or gives up after a minute.
 * EndOutcomeReports drops whatever is still pending. All three share g_reports.
 */
#include <windows.h>

#include "autoupdate/ReportOutcome.h"

#include <memory>
#include <vector>

#include "autoupdate/StubGlob.h"
#include "inet/InetHTTP.h"
#include "inet/TransferWorker.h"
#include "pack/OwnContainer.h"
#include "pack/PackX.h"
#include "util/FileHash.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

// A report waits at most this long for its answer, the longest a transfer waits for a server.
constexpr int64_t kReportLimitMs = 60000;

// Owns its request for as long as the report is pending; `event` is the name used in log lines,
// and `started` is the millisecond clock value the one-minute limit is measured from.
struct PendingReport {
    std::unique_ptr<TransferRequest> request;
    std::string event;
    int64_t started = 0;
};
// Reports still pending: ReportOutcome adds them, and PollOutcomeReports or EndOutcomeReports
// removes them.
std::vector<PendingReport> g_reports;

}  // namespace

void ReportOutcome(OutcomeEvent event, int64_t result)
{
    const std::string reportUrl = ReportURL();
    if (reportUrl.empty())
        return;
    const std::string name = OutcomeEventName(event);
    // This is checked only after an empty ReportURL, so an installation whose INFO file names no
    // address logs nothing at all.
    if (!ReportOutcomeAllowed()) {
        LogLine("Outcome report not sent (ReportOutcome=0): " + name);
        return;
    }
    OutcomeReport report;
    report.productDigest = TextSha256(OwnFileInfo().UpdateToken(true));
    report.installed = VersionOriginal();
    report.published = VersionNew();
    report.stamp = StampNew();
    report.bucket = StoredBucket();
    report.event = event;
    report.result = result;
    const std::string address = OutcomeReportUrl(reportUrl, report);
    // A report without a product digest is treated like one without an address, so no report goes
    // out without it.
    if (address.empty() || report.productDigest.empty()) {
        LogLine("Outcome report not sent (no address to report to): " + name);
        return;
    }
    PendingReport pending;
    pending.request = std::make_unique<TransferRequest>(
        SizeQueryUserAgent, address, std::string(),
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0, BodyReading::None,
        nullptr);
    pending.event = name;
    pending.started = MillisecondClock();
    g_reports.push_back(std::move(pending));
    LogLine("Outcome report sent: " + name + " (" + IntToStr(result) + ")");
}

void PollOutcomeReports()
{
    const int64_t now = MillisecondClock();
    for (auto report = g_reports.begin(); report != g_reports.end();) {
        AnswerHeaders answer;
        // An answer is checked before the age, so a report that was answered late is still logged
        // as answered. With started at 1000, the report is given up at the first tick where now
        // exceeds 61000.
        if (report->request->HeadersArrived(answer)) {
            LogLine("Outcome report " + report->event +
                    (answer.opened ? " answered: HTTP " + IntToStr(static_cast<int64_t>(answer.status))
                                   : std::string(" not delivered: system error ") + IntToStr(static_cast<int64_t>(answer.openError))));
        } else if (now - report->started > kReportLimitMs) {
            LogLine("Outcome report " + report->event + " not answered: given up");
        } else {
            ++report;
            continue;
        }
        report = g_reports.erase(report);  // the request is cancelled and let go
    }
}

void EndOutcomeReports()
{
    // Destroys every pending request without waiting, whether or not it was answered.
    g_reports.clear();
}
