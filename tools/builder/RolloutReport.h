#pragma once
// The publisher's side of the outcome reports: reading the report requests back out of a web
// server's access log (nginx's default "combined" format, which is Apache's "combined" too; the
// "common" format without referrer and agent as well) and tallying them per published version and
// stamp, per day of the log, and writing the tally as text, as a CSV table and as a small SVG
// chart. Portable; the files themselves are ReportMode's.
//
// A request is a report when its query names the keys "product" and "event"; it must then carry
// all seven fields of OutcomeReportQuery once each with valid values, or the line counts as
// damaged. Other keys are the publisher's own (a report address may have a query of its own) and
// are passed over. Every other request is foreign. The server's answer does not matter: a report
// address needs nothing behind it, a 404 logged is a report received.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "autoupdate/OutcomeReport.h"

namespace builder {

enum class LogLineKind { Report, Foreign, Damaged, Empty };

// One report as one access-log line carries it.
struct LoggedReport {
    std::string client;  // the address the request came from, as logged
    int64_t day = 0;     // the line's date as the log writes it (server time), days since 1970-01-01
    OutcomeReport report;
};

// Reads one line (its line end removed). Empty: nothing but blanks. Damaged: not the shape of a
// combined or common log line, an impossible date, or a report with a missing, repeated or invalid
// field (bad escape, not a number, unknown event, bucket outside 0-99, product not 64 lower-case
// hex digits). Foreign: any other request. `out` is set for a report only.
LogLineKind ReadLogLine(std::string_view line, LoggedReport& out);

// The counts of one published version and stamp (of one product).
struct VersionTally {
    std::string product;
    int64_t published = 0;
    int64_t stamp = 0;
    uint64_t installations = 0;  // distinct (client address, bucket) pairs
    uint64_t events[8] = {};     // reports per OutcomeEvent, in the enum's order

    uint64_t Count(OutcomeEvent event) const { return events[static_cast<int>(event)]; }
    // Updates that were tried: installed plus every failure (download, refusal, shut-down,
    // install). Declined and held-back ones were never tried.
    uint64_t Attempts() const;
};

// The installations seen on one day of the log, by the version each was on at its last report of
// the day (the published one after "installed"), and the failure reports of the day.
struct DayTally {
    int64_t day = 0;
    std::map<int64_t, uint64_t> onVersion;
    uint64_t failures = 0;
};

class RolloutTally {
public:
    // One line (its line end removed, a "\r" before it too).
    void AddLine(std::string_view line);
    // Whole lines, each ended by "\n" (a last one without it counts too).
    void AddLines(std::string_view text);
    // A line too long to be a log line, skipped without being read: counted as damaged.
    void AddOverlongLine() { ++damaged_; }

    uint64_t Lines() const { return reports_ + foreign_ + damaged_ + empty_; }
    uint64_t Reports() const { return reports_; }
    uint64_t Foreign() const { return foreign_; }
    uint64_t Damaged() const { return damaged_; }
    uint64_t Empty() const { return empty_; }

    // Sorted by product, published version, stamp.
    std::vector<VersionTally> Versions() const;
    // Sorted by day; only days with reports.
    std::vector<DayTally> Days() const;

private:
    struct Group {
        std::unordered_set<std::string> installations;
        uint64_t events[8] = {};
    };
    struct Day {
        std::unordered_map<std::string, int64_t> versionOf;  // installation -> version
        uint64_t failures = 0;
    };
    uint64_t reports_ = 0, foreign_ = 0, damaged_ = 0, empty_ = 0;
    std::map<std::tuple<std::string, int64_t, int64_t>, Group> groups_;
    std::map<int64_t, Day> days_;
};

// Feeds every line of an access log to `tally`, a block at a time; a gzip-compressed log (a
// rotated one, access.log.2.gz) is read as what it holds, any other file as it is. A line longer
// than any log line is skipped as one damaged line. Returns "" when the file was read to its end,
// else what broke off the reading (a compressed file cut short): the lines before count. Throws
// BuildError when the file is not a file or cannot be opened.
std::string ReadAccessLog(const std::filesystem::path& file, RolloutTally& tally);

// The text report: a summary line of the lines read, then one block per published version and
// stamp with its counts and install success rate.
std::string RolloutText(const RolloutTally& tally);
// A header line and one row per published version and stamp.
std::string RolloutCsv(const RolloutTally& tally);
// A self-contained SVG: per day, the share of the installations seen on each version (stacked
// bars) and the failure reports (a line).
std::string RolloutSvg(const RolloutTally& tally);

// "98.7" for installed / attempts (one decimal), "" when nothing was tried.
std::string SuccessRateText(const VersionTally& version);

}  // namespace builder
