/*
 * Parses web-server access-log lines into outcome reports and adds them up in two ways. One is per
 * (product digest, published version, stamp) group, with event counts and the distinct
 * installations seen. The other is per log day, with each installation's version and the day's
 * failure reports. ReadAccessLog cuts decompressed blocks into lines and passes each to
 * RolloutTally::AddLine, which sorts it through ReadLogLine and ReadQuery and updates the counters
 * and both ordered maps. Versions and Days flatten those maps into sorted vectors, and
 * RolloutText, RolloutCsv and RolloutSvg render those vectors, so the tally should hold every log
 * before anything is rendered.
 */
#include "builder/RolloutReport.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "builder/BuildError.h"
#include "util/CivilDate.h"
#include "util/HashText.h"
#include "util/Utils.h"

namespace builder {

namespace {

// The number of OutcomeEvent values. It drives the CSV header loop and has to match the eight-slot
// events arrays in VersionTally and Group, which are indexed by the enum's value.
constexpr int kEventCount = 8;
// The events that count as an update tried and failed: Attempts adds them to Installed, and
// AddLine counts them into a day's failures, so changing this list moves both the success rate and
// the SVG failure line.
constexpr OutcomeEvent kFailures[] = {OutcomeEvent::DownloadFailed, OutcomeEvent::Refused,
                                      OutcomeEvent::ShutDownFailed, OutcomeEvent::InstallFailed};

bool IsFailure(OutcomeEvent event)
{
    return std::find(std::begin(kFailures), std::end(kFailures), event) != std::end(kFailures);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// `text` with its %XX escapes decoded; false for a "%" without two hexadecimal digits after it.
bool PercentDecoded(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The two hex digits must exist: for "a%4" (size 3, i at 1) i + 2 is 3, past the end, so
        // the escape is incomplete; a "+" is kept as it is, not read as a space.
        if (i + 2 >= text.size())
            return false;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // Two hex digits make one byte: "%2F" gives 2 * 16 + 15 = 47.
        out += static_cast<char>(high * 16 + low);
        // Steps over the two digits; the loop's ++i then moves past the escape.
        i += 2;
    }
    return true;
}

// Decimal digits with an optional "-" only when `negative` is allowed; at most 18 digits, so that
// every value fits.
bool DecimalValue(const std::string& text, bool negative, int64_t& value)
{
    // The sign is skipped only when allowed; a lone "-" then leaves no digits and is refused
    // below, and "-0" reads as 0.
    size_t start = negative && !text.empty() && text[0] == '-' ? 1 : 0;
    // Eighteen nines is about 1e18, below the int64 limit of about 9.2e18, so number * 10 + digit
    // cannot overflow; leading zeros are accepted.
    if (text.size() == start || text.size() - start > 18)
        return false;
    int64_t number = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        number = number * 10 + (text[i] - '0');
    }
    value = start == 1 ? -number : number;
    return true;
}

// Exactly 64 characters of 0-9 and a-f; an upper-case digest fails, and the line counts as
// damaged.
bool LowerHexDigest(const std::string& text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

// "10/Oct/2000:13:55:36 -0700": the day of the date as written. False for any other shape or an
// impossible date or time.
bool LogDay(std::string_view stamp, int64_t& day)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed offsets: day 0-1, month name 3-5, year 7-10, hour 12-13, minute 15-16, second 18-19,
    // sign 21, offset 22-25.
    if (stamp.size() != 26 || stamp[2] != '/' || stamp[6] != '/' || stamp[11] != ':' || stamp[14] != ':' ||
        stamp[17] != ':' || stamp[20] != ' ' || (stamp[21] != '+' && stamp[21] != '-'))
        return false;
    // Every digit position is checked here, so the number lambda below never reads a non-digit.
    for (const size_t i : {0, 1, 7, 8, 9, 10, 12, 13, 15, 16, 18, 19, 22, 23, 24, 25})
        if (!IsDigit(stamp[i]))
            return false;
    const auto number = [&](size_t at, size_t digits) {
        int64_t value = 0;
        for (size_t i = at; i < at + digits; ++i)
            value = value * 10 + (stamp[i] - '0');
        return value;
    };
    int64_t month = 0;
    // The month match is case-sensitive: "oct" matches nothing, leaves month at 0, and is refused
    // below.
    for (int m = 0; m < 12; ++m)
        if (stamp.substr(3, 3) == months[m])
            month = m + 1;
    const int64_t year = number(7, 4);
    const int64_t dayOfMonth = number(0, 2);
    // Second 60 allows a leap second. The time and offset are only checked, never applied: a line
    // at 23:30 with offset -0100 counts on its written day even though in UTC it falls on the
    // next.
    if (month == 0 || dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month) || number(12, 2) > 23 ||
        number(15, 2) > 59 || number(18, 2) > 60 || number(22, 2) > 23 || number(24, 2) > 59)
        return false;
    day = DaysFromCivil(year, month, dayOfMonth);
    return true;
}

// The report fields of a query. Foreign: it names neither "product" nor "event" (or only one of
// them); damaged: a report field is missing, repeated or invalid.
LogLineKind ReadQuery(std::string_view query, OutcomeReport& report)
{
    // Parallel to OutcomeReportKeys. The checks below read index 0 as the product digest, 1
    // installed, 2 published, 3 stamp, 4 bucket, 5 event and 6 result.
    std::string_view values[OutcomeReportKeyCount];
    int seen[OutcomeReportKeyCount] = {};
    // Splits on "&". An empty query still yields one empty pair, and keys that are not report
    // fields are passed over.
    while (true) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        for (int k = 0; k < OutcomeReportKeyCount; ++k)
            if (key == OutcomeReportKeys[k]) {
                ++seen[k];
                // A repeated key overwrites the value, but seen still counts it, so the repeat is
                // caught below.
                values[k] = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
                if (eq == std::string_view::npos)
                    seen[k] += OutcomeReportKeyCount;  // a key without "=": not a field
            }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    if (seen[0] == 0 || seen[5] == 0)
        return LogLineKind::Foreign;
    std::string text[OutcomeReportKeyCount];
    for (int k = 0; k < OutcomeReportKeyCount; ++k)
        if (seen[k] != 1 || !PercentDecoded(values[k], text[k]))
            return LogLineKind::Damaged;
    // Stays -1 for an empty bucket, and AddLine treats a negative bucket as no bucket.
    int64_t bucket = -1;
    if (!LowerHexDigest(text[0]) || !DecimalValue(text[1], false, report.installed) ||
        !DecimalValue(text[2], false, report.published) || !DecimalValue(text[3], false, report.stamp) ||
        (!text[4].empty() && (!DecimalValue(text[4], false, bucket) || bucket > 99)) ||
        !OutcomeEventFromName(text[5], report.event) || !DecimalValue(text[6], true, report.result))
        return LogLineKind::Damaged;
    report.productDigest = std::move(text[0]);
    report.bucket = static_cast<int>(bucket);
    return LogLineKind::Report;
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

std::string DayText(int64_t day)
{
    const CivilDay civil = CivilFromDays(day);
    return ZeroPad(civil.year, 4) + "-" + ZeroPad(civil.month, 2) + "-" + ZeroPad(civil.day, 2);
}

}  // namespace

LogLineKind ReadLogLine(std::string_view line, LoggedReport& out)
{
    // A zero-length line is Empty too, since all_of holds on an empty range.
    if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; }))
        return LogLineKind::Empty;
    // ADDR IDENT USER [DATE] "REQUEST" STATUS BYTES, then (combined) "REFERER" "AGENT"
    const size_t addrEnd = line.find(' ');
    // addrEnd of 0 means the line starts with a blank, so there is no client address.
    if (addrEnd == 0 || addrEnd == std::string_view::npos)
        return LogLineKind::Damaged;
    const size_t open = line.find(" [", addrEnd);
    if (open == std::string_view::npos)
        return LogLineKind::Damaged;
    // The date runs from after " [" to the "] \"" that opens the request; LogDay then requires
    // exactly 26 characters between them.
    const size_t close = line.find("] \"", open + 2);
    int64_t day = 0;
    if (close == std::string_view::npos || !LogDay(line.substr(open + 2, close - open - 2), day))
        return LogLineKind::Damaged;
    // The request ends at the first quote not escaped by a backslash (Apache writes \", nginx \x22).
    const size_t requestStart = close + 3;
    size_t requestEnd = requestStart;
    // A backslash skips the character after it, so \" does not end the request. A backslash as the
    // last character jumps past the end, and the check below catches that.
    while (requestEnd < line.size() && line[requestEnd] != '"')
        requestEnd += line[requestEnd] == '\\' ? 2 : 1;
    if (requestEnd >= line.size())
        return LogLineKind::Damaged;
    // " STATUS BYTES": three digits, then digits or "-".
    std::string_view rest = line.substr(requestEnd + 1);
    // For " 404 512" the status is 404 and bytes is "512". Size 6 ensures at least one bytes
    // character; the status value itself is never used.
    if (rest.size() < 6 || rest[0] != ' ' || !IsDigit(rest[1]) || !IsDigit(rest[2]) || !IsDigit(rest[3]) ||
        rest[4] != ' ')
        return LogLineKind::Damaged;
    rest.remove_prefix(5);
    // Bytes ends at the next blank (the referer in the combined format) or at the line end (the
    // common format).
    const std::string_view bytes = rest.substr(0, rest.find(' '));
    if (bytes != "-" && (bytes.empty() || !std::all_of(bytes.begin(), bytes.end(), IsDigit)))
        return LogLineKind::Damaged;

    // "GET TARGET PROTOCOL"; anything else is some other request.
    const std::string_view request = line.substr(requestStart, requestEnd - requestStart);
    // Only GET requests can be reports; HEAD or POST lines are foreign.
    if (request.substr(0, 4) != "GET ")
        return LogLineKind::Foreign;
    std::string_view target = request.substr(4);
    // The target ends at the blank before the protocol; a request without a protocol keeps the
    // whole target.
    target = target.substr(0, target.find(' '));
    const size_t question = target.find('?');
    if (question == std::string_view::npos)
        return LogLineKind::Foreign;
    const LogLineKind kind = ReadQuery(target.substr(question + 1), out.report);
    if (kind == LogLineKind::Report) {
        // The client and day are set only for a report, the one case AddLine reads them.
        out.client.assign(line.substr(0, addrEnd));
        out.day = day;
    }
    return kind;
}

uint64_t VersionTally::Attempts() const
{
    uint64_t attempts = Count(OutcomeEvent::Installed);
    for (const OutcomeEvent failure : kFailures)
        attempts += Count(failure);
    return attempts;
}

void RolloutTally::AddLine(std::string_view line)
{
    // Without this, a common-format line from a file with CRLF line ends would carry "\r" in its
    // bytes field and count as damaged.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    LoggedReport logged;
    switch (ReadLogLine(line, logged)) {
    case LogLineKind::Empty:
        ++empty_;
        return;
    case LogLineKind::Foreign:
        ++foreign_;
        return;
    case LogLineKind::Damaged:
        ++damaged_;
        return;
    case LogLineKind::Report:
        break;
    }
    ++reports_;
    const OutcomeReport& report = logged.report;
    // An installation as far as the reports tell: its address and its bucket. Installations behind
    // one address with one bucket (or none) are one.
    std::string installation = logged.client;
    installation += ' ';
    if (report.bucket >= 0)
        installation += std::to_string(report.bucket);

    // The key is product digest, published version and stamp; the installed version is not part of
    // it. The first report of a key creates its group.
    Group& group = groups_[{report.productDigest, report.published, report.stamp}];
    group.installations.insert(installation);
    // Indexed by the enum's value, so every OutcomeEvent must be below 8.
    ++group.events[static_cast<int>(report.event)];

    Day& day = days_[logged.day];
    // After Installed the installation is on the published version; for any other event it is on
    // the version it reported as installed.
    const int64_t version = report.event == OutcomeEvent::Installed ? report.published : report.installed;
    // Keeps the highest version reported that day whatever the order of the lines: reports of 5,
    // then installed 7, then 6 leave 7.
    auto [entry, added] = day.versionOf.try_emplace(std::move(installation), version);
    if (!added)
        entry->second = std::max(entry->second, version);
    // Counts reports, not installations: one installation failing three times adds 3.
    if (IsFailure(report.event))
        ++day.failures;
}

// A final "\n" adds no extra line, but "a\n\nb" gives three lines, the middle one Empty.
void RolloutTally::AddLines(std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        AddLine(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// The std::map over the tuple already orders by product, then published version, then stamp.
std::vector<VersionTally> RolloutTally::Versions() const
{
    std::vector<VersionTally> versions;
    for (const auto& [key, group] : groups_) {
        VersionTally v;
        std::tie(v.product, v.published, v.stamp) = key;
        v.installations = group.installations.size();
        std::copy(std::begin(group.events), std::end(group.events), v.events);
        versions.push_back(std::move(v));
    }
    return versions;
}

// versionOf is kept per day, so an installation reporting on two days counts on each of them.
std::vector<DayTally> RolloutTally::Days() const
{
    std::vector<DayTally> days;
    for (const auto& [number, day] : days_) {
        DayTally d;
        d.day = number;
        d.failures = day.failures;
        for (const auto& [installation, version] : day.versionOf)
            ++d.onVersion[version];
        days.push_back(std::move(d));
    }
    return days;
}

std::string SuccessRateText(const VersionTally& version)
{
    const uint64_t attempts = version.Attempts();
    if (attempts == 0)
        return std::string();
    // For example, 90 installed and 10 failures give 100 attempts, and 100.0 * 90 / 100 prints
    // "90.0".
    return FixedDecimals(100.0 * static_cast<double>(version.Count(OutcomeEvent::Installed)) /
                             static_cast<double>(attempts),
                         1);
}

std::string RolloutText(const RolloutTally& tally)
{
    std::string text = Number(tally.Lines()) + " lines: " + Number(tally.Reports()) + " reports, " +
                       Number(tally.Foreign()) + " foreign, " + Number(tally.Damaged()) + " damaged (skipped)";
    if (tally.Empty() > 0)
        text += ", " + Number(tally.Empty()) + " empty";
    text += "\n";
    const std::vector<VersionTally> versions = tally.Versions();
    // The versions are sorted by product first, so first and last differ only when there is more
    // than one product; only then is the digest shown, cut to 16 characters.
    const bool products = !versions.empty() && versions.front().product != versions.back().product;
    if (versions.empty())
        text += "No reports.\n";
    for (const VersionTally& v : versions) {
        text += "\nPublished version " + std::to_string(v.published) + " / stamp " + std::to_string(v.stamp);
        if (products)
            text += " / product " + v.product.substr(0, 16);
        text += "\n";
        const auto row = [&text](const char* label, uint64_t value) {
            std::string line = std::string("  ") + label;
            // Pads the label to 24 columns so the values line up. resize would cut a label longer
            // than 22 characters; the rate line below is also built to 24 columns.
            line.resize(24, ' ');
            text += line + Number(value) + "\n";
        };
        row("installations seen", v.installations);
        row("offered", v.Count(OutcomeEvent::Offered));
        row("held back", v.Count(OutcomeEvent::HeldBack));
        row("declined", v.Count(OutcomeEvent::Declined));
        row("download failed", v.Count(OutcomeEvent::DownloadFailed));
        row("refused", v.Count(OutcomeEvent::Refused));
        row("shut-down failed", v.Count(OutcomeEvent::ShutDownFailed));
        row("install failed", v.Count(OutcomeEvent::InstallFailed));
        row("installed", v.Count(OutcomeEvent::Installed));
        const std::string rate = SuccessRateText(v);
        text += "  install success rate  " +
                (rate.empty() ? std::string("- (nothing tried yet)")
                              : rate + "% (" + Number(v.Count(OutcomeEvent::Installed)) + " of " +
                                    Number(v.Attempts()) + " tried)") +
                "\n";
    }
    return text;
}

std::string RolloutCsv(const RolloutTally& tally)
{
    // Cells are not quoted. The product is 64 hex digits, so it never holds a comma, and the event
    // columns follow the enum order in which the events array is copied.
    std::string csv = "product,published,stamp,installations";
    for (int e = 0; e < kEventCount; ++e)
        csv += std::string(",") + OutcomeEventName(static_cast<OutcomeEvent>(e));
    csv += ",success_rate\n";
    for (const VersionTally& v : tally.Versions()) {
        csv += v.product + "," + std::to_string(v.published) + "," + std::to_string(v.stamp) + "," +
               Number(v.installations);
        for (const uint64_t count : v.events)
            csv += "," + Number(count);
        // When nothing was tried, the success_rate cell is left empty.
        csv += "," + SuccessRateText(v) + "\n";
    }
    return csv;
}

std::string RolloutSvg(const RolloutTally& tally)
{
    const std::vector<DayTally> days = tally.Days();
    // The versions seen on any day, each with its colour and legend entry.
    std::map<int64_t, size_t> versionIndex;
    for (const DayTally& d : days)
        for (const auto& [version, count] : d.onVersion)
            versionIndex.emplace(version, 0);
    size_t index = 0;
    for (auto& [version, slot] : versionIndex)
        slot = index++;
    static const char* const palette[] = {"#4e79a7", "#59a14f", "#edc948", "#b07aa1", "#76b7b2",
                                          "#9c755f", "#bab0ac", "#ff9da7", "#f28e2b", "#86bcb6"};
    const auto colour = [](size_t i) { return palette[i % std::size(palette)]; };

    const int64_t left = 60, top = 40, plotHeight = 240;
    const int64_t count = static_cast<int64_t>(days.size());
    // For example, 30 days give 720 / 30 = 24 px bars, 5 days give 144, clamped to 80, and 365
    // days give 1, raised to 4, making a 1460 px plot.
    const int64_t barWidth = count == 0 ? 40 : std::clamp<int64_t>(720 / count, 4, 80);
    // At least 120 px, so an empty or one-day chart still has a plot area.
    const int64_t plotWidth = std::max<int64_t>(barWidth * count, 120);
    const int64_t legendLeft = left + plotWidth + 50;
    const int64_t width = legendLeft + 140;
    // The legend takes 20 px per version plus its heading and failure entry, and the chart grows
    // taller when the legend needs more room than the plot.
    const int64_t height = std::max<int64_t>(top + plotHeight + 60, top + 20 * static_cast<int64_t>(versionIndex.size()) + 80);
    uint64_t maxFailures = 0;
    for (const DayTally& d : days)
        maxFailures = std::max(maxFailures, d.failures);

    const auto n = [](int64_t v) { return std::to_string(v); };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(width) + "\" height=\"" + n(height) +
                      "\" viewBox=\"0 0 " + n(width) + " " + n(height) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<title>Installations per version and failures, per day</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + n(width) + "\" height=\"" + n(height) + "\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + n(left) + "\" y=\"20\" font-size=\"13\">Share of installations seen per installed version, "
           "and failure reports, per day</text>\n";
    // Axes and the 0/50/100% marks.
    for (const int64_t percent : {0, 50, 100}) {
        // SVG y grows downward, so 100% is at the top: 50% gives 40 + 240 - 120 = 160.
        const int64_t y = top + plotHeight - plotHeight * percent / 100;
        svg += "<line x1=\"" + n(left) + "\" y1=\"" + n(y) + "\" x2=\"" + n(left + plotWidth) + "\" y2=\"" + n(y) +
               "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + n(left - 6) + "\" y=\"" + n(y + 4) + "\" text-anchor=\"end\">" + n(percent) + "%</text>\n";
    }
    // Stacked bars, the lowest version at the bottom.
    const int64_t labelEvery = std::max<int64_t>(1, (70 + barWidth - 1) / barWidth);
    for (int64_t i = 0; i < count; ++i) {
        const DayTally& d = days[static_cast<size_t>(i)];
        uint64_t seen = 0;
        for (const auto& [version, installations] : d.onVersion)
            seen += installations;
        const int64_t x = left + i * barWidth;
        uint64_t below = 0;
        for (const auto& [version, installations] : d.onVersion) {
            // seen is at least 1, because every report adds an entry to its day. Each edge comes
            // from the running total, so rounding never leaves gaps and the last segment ends
            // exactly at the top.
            const int64_t y0 = top + plotHeight - static_cast<int64_t>(plotHeight * below / seen);
            below += installations;
            const int64_t y1 = top + plotHeight - static_cast<int64_t>(plotHeight * below / seen);
            // The 1 px inset on each side leaves a gap between bars, but never less than 1 px of
            // width.
            svg += "<rect x=\"" + n(x + 1) + "\" y=\"" + n(y1) + "\" width=\"" + n(std::max<int64_t>(barWidth - 2, 1)) +
                   "\" height=\"" + n(y0 - y1) + "\" fill=\"" + colour(versionIndex[version]) + "\"><title>" +
                   DayText(d.day) + ": version " + n(version) + ", " + Number(installations) + " of " + Number(seen) +
                   " installations</title></rect>\n";
        }
        if (i % labelEvery == 0)
            svg += "<text x=\"" + n(x + barWidth / 2) + "\" y=\"" + n(top + plotHeight + 16) +
                   "\" text-anchor=\"middle\">" + DayText(d.day) + "</text>\n";
    }
    // Failures: a line over the bars on a scale of its own (right axis).
    if (count > 0) {
        std::string points;
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t failures = days[static_cast<size_t>(i)].failures;
            // Scaled to the busiest day, which reaches the top; when no day has failures, the line
            // lies on the baseline.
            const int64_t y = top + plotHeight -
                              (maxFailures == 0 ? 0 : static_cast<int64_t>(plotHeight * failures / maxFailures));
            points += (i > 0 ? " " : "") + n(left + i * barWidth + barWidth / 2) + "," + n(y);
            svg += "<circle cx=\"" + n(left + i * barWidth + barWidth / 2) + "\" cy=\"" + n(y) +
                   "\" r=\"3\" fill=\"#e15759\"><title>" + DayText(days[static_cast<size_t>(i)].day) + ": " +
                   Number(failures) + " failure reports</title></circle>\n";
        }
        svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#e15759\" stroke-width=\"2\"/>\n";
    }
    // The right-axis labels show the highest daily failure count at the top and 0 at the bottom,
    // even when there are no days.
    svg += "<text x=\"" + n(left + plotWidth + 6) + "\" y=\"" + n(top + 4) + "\" fill=\"#e15759\">" +
           Number(maxFailures) + "</text>\n";
    svg += "<text x=\"" + n(left + plotWidth + 6) + "\" y=\"" + n(top + plotHeight + 4) + "\" fill=\"#e15759\">0</text>\n";
    // Legend.
    int64_t y = top;
    svg += "<text x=\"" + n(legendLeft) + "\" y=\"" + n(y) + "\">installed version</text>\n";
    // The same slot as the bars, so each legend colour matches its bar segments.
    for (const auto& [version, slot] : versionIndex) {
        y += 20;
        svg += "<rect x=\"" + n(legendLeft) + "\" y=\"" + n(y - 10) + "\" width=\"12\" height=\"12\" fill=\"" +
               colour(slot) + "\"/>\n";
        svg += "<text x=\"" + n(legendLeft + 18) + "\" y=\"" + n(y) + "\">" + n(version) + "</text>\n";
    }
    // The failure line's entry goes below the last version.
    y += 20;
    svg += "<line x1=\"" + n(legendLeft) + "\" y1=\"" + n(y - 4) + "\" x2=\"" + n(legendLeft + 12) + "\" y2=\"" +
           n(y - 4) + "\" stroke=\"#e15759\" stroke-width=\"2\"/>\n";
    svg += "<text x=\"" + n(legendLeft + 18) + "\" y=\"" + n(y) + "\">failure reports</text>\n";
    svg += "</svg>\n";
    return svg;
}

namespace {

// No log line comes near this; a longer run without a line end is skipped as one damaged line
// rather than held in memory.
constexpr size_t kLongestLine = 64 * 1024;

struct GzCloser {
    void operator()(gzFile_s* file) const { gzclose(file); }
};
}  // namespace

// zlib reads a file that is not compressed as it is, so rotated logs and the current one are read
// alike.
std::string ReadAccessLog(const std::filesystem::path& path, RolloutTally& tally)
{
    const std::string name = PathText(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw BuildError("cannot open access log " + name + ": not a file");
#ifdef _WIN32
    // On Windows the path is wide-character, so it takes zlib's wide open call.
    std::unique_ptr<gzFile_s, GzCloser> file(gzopen_w(path.c_str(), "rb"));
#else
    std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
#endif
    if (!file)
        throw BuildError("cannot open access log " + name);
    // Enlarges zlib's own read buffer; it is set right after opening, before the first read.
    gzbuffer(file.get(), 256 * 1024);
    std::string broken;
    std::string pending;     // the start of a line whose end is in the next block
    bool skipping = false;   // inside an overlong line, up to its end
    // Reads 1 MiB at a time, and a line split across two blocks is joined in pending.
    std::string block(1 << 20, '\0');
    while (true) {
        // A negative count is a read error: its message is kept, and the lines read so far stay
        // counted.
        const int got = gzread(file.get(), block.data(), static_cast<unsigned>(block.size()));
        if (got < 0) {
            int code = 0;
            broken = gzerror(file.get(), &code);
            break;
        }
        if (got == 0) {
            // The end of the file, or of what could be read of a compressed one cut short.
            int code = Z_OK;
            // A zero count with a code other than Z_OK is a compressed file cut short rather than
            // a clean end.
            const char* message = gzerror(file.get(), &code);
            if (code != Z_OK)
                broken = message;
            break;
        }
        std::string_view data(block.data(), static_cast<size_t>(got));
        while (!data.empty()) {
            const size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end);
            if (!skipping) {
                // The check runs before appending, so pending never passes 64 KiB. A 100 KiB line
                // is counted once as damaged, and the rest of it up to its newline is dropped.
                if (pending.size() + piece.size() > kLongestLine) {
                    tally.AddOverlongLine();
                    pending.clear();
                    skipping = true;
                } else if (end != std::string_view::npos && pending.empty()) {
                    tally.AddLine(piece);
                } else {
                    pending.append(piece);
                    if (end != std::string_view::npos) {
                        tally.AddLine(pending);
                        pending.clear();
                    }
                }
            }
            // No newline in the rest of the block: the piece stays in pending, or is skipped,
            // until the next block.
            if (end == std::string_view::npos)
                break;
            // A newline ends any line being skipped, so the next piece starts a fresh line.
            skipping = false;
            data.remove_prefix(end + 1);
        }
    }
    // Counts a last line without a newline, or the part of a line read before the reading broke
    // off.
    if (!pending.empty())
        tally.AddLine(pending);
    return broken;
}

}  // namespace builder
