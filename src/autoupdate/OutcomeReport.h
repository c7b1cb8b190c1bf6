#pragma once
// The outcome report: one small GET the agent sends to the INFO file's "ReportURL" at the end of
// a check that found a publication and at the end of each update step, so that a publisher can
// watch a staged rollout from the server's access log. The address carries a query of fixed
// fields and nothing else: the product's update token digest (never the token), the versions, the
// publication's stamp, the installation's rollout bucket, the event and its result code. No user,
// machine, path or address of the machine goes into it. ulvbuild --rollout-report reads the same
// fields back (OutcomeEventFromName, OutcomeReportKeys). Portable and pure.
#include <cstdint>
#include <string>

enum class OutcomeEvent { Offered, HeldBack, Declined, DownloadFailed, Refused, ShutDownFailed, Installed, InstallFailed };

struct OutcomeReport {
    std::string productDigest;  // SHA-256 of the update token in clear, 64 lower-case hex digits
    int64_t installed = 0, published = 0, stamp = 0;
    int bucket = -1;            // 0 to 99; anything else: none was drawn (an empty field)
    OutcomeEvent event = OutcomeEvent::Offered;
    int64_t result = 0;
};

// The event's name in the query: "offered", "heldback", "declined", "downloadfailed", "refused",
// "shutdownfailed", "installed", "installfailed".
const char* OutcomeEventName(OutcomeEvent event);
// The event of a name as OutcomeEventName writes it (exact, lower case); false for any other text.
bool OutcomeEventFromName(const std::string& name, OutcomeEvent& event);

// The query's keys, in the order the agent writes them.
constexpr const char* OutcomeReportKeys[] = {"product", "installed", "published", "stamp", "bucket", "event", "result"};
constexpr int OutcomeReportKeyCount = 7;

// `text` with every byte outside RFC 3986's unreserved set (A-Z a-z 0-9 - . _ ~) written as %XX
// (upper-case hex).
std::string PercentEscaped(const std::string& text);

// True for an address the agent may report to: "http://" or "https://" (scheme in any letter
// case), a host, and no fragment ("#"), blank, control character or byte above 126 anywhere.
bool ReportUrlAllowed(const std::string& reportUrl);

// The query alone: "product=...&installed=...&published=...&stamp=...&bucket=...&event=...&result=...".
std::string OutcomeReportQuery(const OutcomeReport& report);

// The address to GET: `reportUrl`, then "?" (or "&" when the address already has a query; nothing
// when it already ends in "?" or "&"), then OutcomeReportQuery. Empty when `reportUrl` is not an
// address the agent may report to.
std::string OutcomeReportUrl(const std::string& reportUrl, const OutcomeReport& report);
