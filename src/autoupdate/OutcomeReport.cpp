/*
 * Builds the URL that reports an update outcome. OutcomeReportUrl checks the base URL with
 * ReportUrlAllowed, then appends the query from OutcomeReportQuery, in which every value passes
 * through PercentEscaped. Event names map both ways through one table.
 */
#include "autoupdate/OutcomeReport.h"

#include <iterator>

namespace {

struct EventName {
    OutcomeEvent event;
    const char* name;
};

// Looked up linearly in both directions, so the order of entries doesn't matter, but each name
// must be unique.
constexpr EventName kEventNames[] = {
    {OutcomeEvent::Offered, "offered"},
    {OutcomeEvent::HeldBack, "heldback"},
    {OutcomeEvent::Declined, "declined"},
    {OutcomeEvent::DownloadFailed, "downloadfailed"},
    {OutcomeEvent::Refused, "refused"},
    {OutcomeEvent::ShutDownFailed, "shutdownfailed"},
    {OutcomeEvent::Installed, "installed"},
    {OutcomeEvent::InstallFailed, "installfailed"},
};

bool Unreserved(unsigned char c)
{
    // The URI unreserved set. Every other byte is escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The scheme's length ("http://" or "https://", any letter case), 0 for any other start.
size_t SchemeLength(const std::string& url)
{
    for (const std::string scheme : {"http://", "https://"}) {
        if (url.size() < scheme.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < scheme.size() && same; ++i)
            same = static_cast<char>(url[i] | (url[i] >= 'A' && url[i] <= 'Z' ? 0x20 : 0)) == scheme[i];
        if (same)
            return scheme.size();
    }
    return 0;
}

}  // namespace

const char* OutcomeEventName(OutcomeEvent event)
{
    for (const auto& entry : kEventNames)
        if (entry.event == event)
            return entry.name;
    // An event not in the table is reported as an empty value.
    return "";
}

bool OutcomeEventFromName(const std::string& name, OutcomeEvent& event)
{
    for (const auto& entry : kEventNames)
        if (name == entry.name) {
            event = entry.event;
            return true;
        }
    return false;
}

std::string PercentEscaped(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            // Each byte is escaped on its own: a space gives "%20", and a UTF-8 "é" gives
            // "%C3%A9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ReportUrlAllowed(const std::string& reportUrl)
{
    const size_t scheme = SchemeLength(reportUrl);
    if (scheme == 0)
        return false;
    for (const char ch : reportUrl) {
        const auto c = static_cast<unsigned char>(ch);
        // Spaces, control bytes, non-ASCII bytes and '#' are refused. A fragment would swallow the
        // query appended after it.
        if (c <= 0x20 || c >= 0x7F || c == '#')
            return false;
    }
    // A host: at least one character before the path or query starts.
    const size_t hostEnd = reportUrl.find_first_of("/?", scheme);
    return (hostEnd == std::string::npos ? reportUrl.size() : hostEnd) > scheme;
}

std::string OutcomeReportQuery(const OutcomeReport& report)
{
    // A bucket outside 0..99 counts as not drawn and is sent as an empty value.
    const bool bucketDrawn = report.bucket >= 0 && report.bucket <= 99;
    const std::string values[OutcomeReportKeyCount] = {
        report.productDigest,
        std::to_string(report.installed),
        std::to_string(report.published),
        std::to_string(report.stamp),
        bucketDrawn ? std::to_string(report.bucket) : std::string(),
        OutcomeEventName(report.event),
        std::to_string(report.result),
    };
    static_assert(std::size(OutcomeReportKeys) == OutcomeReportKeyCount);
    std::string query;
    // Keys go in unescaped and values escaped, joined with '&' in table order.
    for (int i = 0; i < OutcomeReportKeyCount; ++i) {
        if (i > 0)
            query += '&';
        query += OutcomeReportKeys[i];
        query += '=';
        query += PercentEscaped(values[i]);
    }
    return query;
}

std::string OutcomeReportUrl(const std::string& reportUrl, const OutcomeReport& report)
{
    // A refused base yields an empty URL, not a partial one.
    if (!ReportUrlAllowed(reportUrl))
        return std::string();
    std::string url = reportUrl;
    if (url.find('?') == std::string::npos)
        url += '?';
    else if (url.back() != '?' && url.back() != '&')
        url += '&';
    return url + OutcomeReportQuery(report);
}
