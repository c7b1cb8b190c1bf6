#pragma once
// The command line of ulvbuild: its exit codes, the options as parsed, and the number and set
// rules the modes share. Parsing takes every option of every mode; each mode then refuses what it
// does not take (OnlyThese).
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/ContainerBuilder.h"
#include "builder/HeaderLists.h"
#include "builder/InfoFileWriter.h"

namespace ulvbuild {

// Exit codes: 0 built, 1 an input was refused or a file could not be read or written,
// 2 the command line is malformed.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A malformed command line: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal, or hexadecimal after "0x"; digits only, at most `max`.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t max);
// A byte count, optionally ending in K, M or G (times 1024, 1024^2, 1024^3).
uint64_t ParseByteCount(const std::string& option, const std::string& text);

struct Options {
    std::optional<std::string> stub, out, languages, mainArgs, level, chunkSize, diskSize, checksum,
        headerCountByte, trailingBytes, informPage, codePage, languagesEncoding;
    bool scrambledPage = false;
    // --write-info and --inform-page.
    std::optional<std::string> newKey, signFile, signKey, expiresDays;
    std::vector<std::string> updateKeys, downloadKeys;
    std::optional<std::string> writeInfo, publish, versionNew, stamp, validVersions, programName, rolloutPercent,
        probeSpread, reportUrl, runningProcess, shutDown, informWidth, informHeight, informUrl, body, bodyEncoding;
    std::vector<std::string> deltaFrom;  // earlier setups to make patches from, in their order
    bool inform = false;
    builder::Publication publication;
    std::set<std::string> seen;     // every option given, for the modes' refusals
    std::optional<std::string> mainFile;
    std::vector<std::string> folders;
    std::vector<std::string> singleFiles;
    builder::ContainerPlan plan;
    bool downloadUsed = false;      // a --download-* option other than --download-url
    std::optional<std::string> downloadUrl;
    builder::DownloadRequest download;
    bool help = false;
    // --rollout-report: the access logs (the option's value and every plain argument after it),
    // --csv and --svg.
    std::vector<std::string> reportLogs;
    std::optional<std::string> reportSvg;
    bool reportCsv = false;
};

// Every option given, in the slots of `Options`. Throws UsageError for an unknown option, a
// value missing or given to a switch, and an option given twice that is not repeatable.
Options ParseArguments(const std::vector<std::string>& args);

// The target code page of --codepage, the default when not given.
unsigned TargetCodePage(const Options& o);

// Options of the two publishing modes, beside the shared --update-url, --update-token,
// --confirm-download and --codepage: those of --inform-page only, the settings of an update step,
// those of an inform publication, and every one that only --write-info takes.
extern const std::set<std::string> kInformPageOnly;
extern const std::set<std::string> kUpdateSettings;
extern const std::set<std::string> kInformSettings;
extern const std::set<std::string> kWriteInfoOnly;

// Refuses every option given that `mode` does not take.
void OnlyThese(const Options& o, const std::string& mode, const std::set<std::string>& allowed);

}  // namespace ulvbuild
