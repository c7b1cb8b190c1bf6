/*
 * Turns the builder's command line into an Options record and checks the text of its numbers and
 * the options each mode allows. ParseArguments looks up each argument in a table of switches and a
 * table of valued options. Their handlers store the raw text in Options or in its plan, download
 * and publication parts, and every option name used is recorded in o.seen. ParseNumber,
 * ParseByteCount and TargetCodePage later turn value texts into numbers, throwing UsageError on
 * bad text. The name sets and OnlyThese let a mode refuse any option given that does not belong to
 * it.
 */
#include "builder/BuilderOptions.h"

#include <functional>
#include <map>

#include "builder/BuildError.h"
#include "builder/CodePage.h"
#include "builder/HostPath.h"

namespace ulvbuild {

using builder::Quoted;

// Reads decimal, or hexadecimal after a 0x or 0X prefix, and throws UsageError when the text is
// not a number or exceeds max. For example, '0x4E4' gives 4*256 + 14*16 + 4 = 1252; a sign, a
// blank or a suffix is refused.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t max)
{
    std::string digits = text;
    int base = 10;
    // The prefix needs at least one character after it, so '0x' alone stays decimal and is then
    // refused by the digit check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    }
    const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // At most 16 digits: 16 hex digits fill 64 bits exactly, and 16 decimal digits stay below
    // 10^16, far under UINT64_MAX.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos || digits.size() > 16)
        throw UsageError(option + " needs a number, not " + Quoted(text));
    uint64_t value = 0;
    for (const char c : digits) {
        // c | 0x20 lowers 'A'-'F' to 'a'-'f', so both letter cases map to 10-15.
        const uint64_t digit = c <= '9' ? uint64_t(c - '0') : uint64_t((c | 0x20) - 'a' + 10);
        // Stops before value*base + digit could pass UINT64_MAX and wrap around.
        if (value > (UINT64_MAX - digit) / uint64_t(base))
            throw UsageError(option + " value " + Quoted(text) + " is too large");
        value = value * uint64_t(base) + digit;
    }
    if (value > max)
        throw UsageError(option + " value " + Quoted(text) + " is above " + std::to_string(max));
    return value;
}

// Reads a decimal byte count with an optional K, M or G suffix in either letter case and returns
// it in bytes. '64K' gives 64 * 1024 = 65536; '3m' gives 3 * 2^20 = 3145728.
uint64_t ParseByteCount(const std::string& option, const std::string& text)
{
    uint64_t unit = 1;
    std::string digits = text;
    if (!digits.empty()) {
        // Clearing bit 0x20 upper-cases a letter, so 'k' matches 'K'. A digit's cleared code is no
        // letter, so unit stays 1.
        const char suffix = static_cast<char>(digits.back() & ~0x20);
        if (suffix == 'K' || suffix == 'M' || suffix == 'G') {
            unit = suffix == 'K' ? (1u << 10) : suffix == 'M' ? (1u << 20) : (1u << 30);
            digits.pop_back();
        }
    }
    // Checked here as well as in ParseNumber so that a hex form such as '0x10K' is refused. A bare
    // 'K' leaves no digits and is refused too.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(option + " needs a byte count, not " + Quoted(text));
    // The limit UINT64_MAX / unit keeps the multiplication below from overflowing.
    const uint64_t value = ParseNumber(option, digits, UINT64_MAX / unit);
    return value * unit;
}

// Collects every argument into Options without interpreting values. The handlers capture o by
// reference, so the tables are valid only while o lives, as they are within this call.
Options ParseArguments(const std::vector<std::string>& args)
{
    Options o;
    auto& plan = o.plan;
    // Options with a value, each either given once (the slot) or repeatable (the list).
    const std::map<std::string, std::function<void(const std::string&)>> valued = {
        {"--stub", [&](const std::string& v) { o.stub = v; }},
        {"--out", [&](const std::string& v) { o.out = v; }},
        {"--files", [&](const std::string& v) { o.folders.push_back(v); }},
        {"--file", [&](const std::string& v) { o.singleFiles.push_back(v); }},
        {"--main", [&](const std::string& v) { o.mainFile = v; }},
        {"--main-args", [&](const std::string& v) { o.mainArgs = v; }},
        {"--level", [&](const std::string& v) { o.level = v; }},
        {"--chunk-size", [&](const std::string& v) { o.chunkSize = v; }},
        {"--disk-size", [&](const std::string& v) { o.diskSize = v; }},
        {"--languages", [&](const std::string& v) { o.languages = v; }},
        {"--languages-encoding", [&](const std::string& v) { o.languagesEncoding = v; }},
        {"--codepage", [&](const std::string& v) { o.codePage = v; }},
        {"--update-url", [&](const std::string& v) { plan.update.url = v; }},
        {"--info-file", [&](const std::string& v) { plan.update.infoFile = v; }},
        {"--agent-exe", [&](const std::string& v) { plan.update.agentExe = v; }},
        {"--update-token", [&](const std::string& v) { plan.update.token = v; }},
        {"--download-url", [&](const std::string& v) { o.downloadUrl = v; }},
        {"--download-file", [&](const std::string& v) { o.download.fileName = v; o.downloadUsed = true; }},
        {"--download-token", [&](const std::string& v) { o.download.token = v; o.downloadUsed = true; }},
        {"--download-size", [&](const std::string& v) { o.download.size = v; o.downloadUsed = true; }},
        {"--download-setup", [&](const std::string& v) { o.download.setup = builder::HostPath(v); o.downloadUsed = true; }},
        {"--checksum", [&](const std::string& v) { o.checksum = v; }},
        {"--inform-page", [&](const std::string& v) { o.informPage = v; }},
        {"--body", [&](const std::string& v) { o.body = v; }},
        {"--body-encoding", [&](const std::string& v) { o.bodyEncoding = v; }},
        {"--write-info", [&](const std::string& v) { o.writeInfo = v; }},
        {"--new-key", [&](const std::string& v) { o.newKey = v; }},
        {"--sign", [&](const std::string& v) { o.signFile = v; }},
        {"--sign-key", [&](const std::string& v) { o.signKey = v; }},
        {"--expires-days", [&](const std::string& v) { o.expiresDays = v; }},
        {"--update-key", [&](const std::string& v) { o.updateKeys.push_back(v); }},
        {"--download-key", [&](const std::string& v) { o.downloadKeys.push_back(v); }},
        {"--publish", [&](const std::string& v) { o.publish = v; }},
        {"--delta-from", [&](const std::string& v) { o.deltaFrom.push_back(v); }},
        {"--version-new", [&](const std::string& v) { o.versionNew = v; }},
        {"--stamp", [&](const std::string& v) { o.stamp = v; }},
        {"--rollout-percent", [&](const std::string& v) { o.rolloutPercent = v; }},
        {"--probe-spread-seconds", [&](const std::string& v) { o.probeSpread = v; }},
        {"--report-url", [&](const std::string& v) { o.reportUrl = v; }},
        {"--valid-versions", [&](const std::string& v) { o.validVersions = v; }},
        {"--program-name", [&](const std::string& v) { o.programName = v; }},
        {"--running-process", [&](const std::string& v) { o.runningProcess = v; }},
        {"--shut-down", [&](const std::string& v) { o.shutDown = v; }},
        {"--inform-width", [&](const std::string& v) { o.informWidth = v; }},
        {"--inform-height", [&](const std::string& v) { o.informHeight = v; }},
        {"--inform-url", [&](const std::string& v) { o.informUrl = v; }},
        {"--header-count-byte", [&](const std::string& v) { o.headerCountByte = v; }},
        {"--trailing-bytes", [&](const std::string& v) { o.trailingBytes = v; }},
        {"--rollout-report", [&](const std::string& v) { o.reportLogs.push_back(v); }},
        {"--svg", [&](const std::string& v) { o.reportSvg = v; }},
    };
    // Only these valued options may be given more than once; any other throws on its second use.
    // --rollout-report is not among them: its extra logs come as plain arguments after it.
    const std::set<std::string> repeatable = {"--files", "--file", "--update-key", "--download-key", "--delta-from"};
    // Options without a value. They may repeat freely, because no count of them is kept.
    const std::map<std::string, std::function<void()>> switches = {
        {"--help", [&] { o.help = true; }},
        {"-h", [&] { o.help = true; }},
        {"--store", [&] { plan.store = true; }},
        {"--separate-launcher", [&] { plan.separateLauncher = true; }},
        {"--no-dates", [&] { plan.dates = false; }},
        {"--hidden", [&] { plan.update.hidden = true; }},
        {"--scrambled", [&] { o.scrambledPage = true; }},
        {"--always-download", [&] { o.download.always = true; o.downloadUsed = true; }},
        {"--download-hash", [&] { o.download.pin = true; o.downloadUsed = true; }},
        {"--show-temp-drive-info", [&] { plan.flags.showTempDriveInfo = true; }},
        {"--next-disk-follows", [&] { plan.flags.nextDiskFollows = true; }},
        {"--span-copy-to-temp", [&] { plan.flags.spanCopyToTemp = true; }},
        {"--show-extract-progress", [&] { plan.flags.showExtractProgress = true; }},
        {"--agent-log-file", [&] { plan.flags.agentLogFile = true; }},
        {"--internet-setup", [&] { plan.roles.internetSetup = true; }},
        {"--confirm-download", [&] { plan.roles.confirmDownload = true; }},
        {"--install-agent", [&] { plan.roles.installAgent = true; }},
        {"--agent", [&] { plan.roles.autoUpdateAgent = true; }},
        {"--no-end-of-data", [&] { plan.writeEndOfData = false; }},
        // --confirm-download above also sets the INFO file's confirmation in --write-info.
        {"--confirm-download-force", [&] { o.publication.confirmDownloadForce = true; }},
        {"--confirm-install", [&] { o.publication.confirmInstall = true; }},
        {"--confirm-install-force", [&] { o.publication.confirmInstallForce = true; }},
        {"--background", [&] { o.publication.background = true; }},
        {"--restart", [&] { o.publication.restart = true; }},
        {"--inform-finish", [&] { o.publication.informFinish = true; }},
        {"--remove-startup-shortcut", [&] { o.publication.removeStartUpShortcut = true; }},
        {"--remove-check-shortcut", [&] { o.publication.removeCheckShortcut = true; }},
        {"--inform", [&] { o.inform = true; }},
        {"--csv", [&] { o.reportCsv = true; }},
    };

    // Names of the non-repeatable valued options taken so far, for the duplicate check. By
    // contrast, o.seen also records switches and repeatable options.
    std::set<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        const size_t eq = name.find('=');
        // Only an argument starting with '--' is split, at its first '=', so
        // '--file=a.txt=bin/a.txt' gives the name '--file' and the value 'a.txt=bin/a.txt'.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Switches are tried first, and an inline value such as '--store=1' is a usage error.
        if (const auto sw = switches.find(name); sw != switches.end()) {
            if (inlineValue)
                throw UsageError(name + " takes no value");
            o.seen.insert(name);
            sw->second();
            continue;
        }
        const auto opt = valued.find(name);
        if (opt == valued.end()) {
            // Every plain argument after --rollout-report is one more access log.
            if (!o.reportLogs.empty() && !inlineValue && name.rfind("-", 0) != 0) {
                o.reportLogs.push_back(name);
                continue;
            }
            if (name.rfind("-", 0) == 0)
                throw UsageError("unknown option " + Quoted(name) + " (see --help)");
            throw UsageError("unexpected argument " + Quoted(name) + " (see --help)");
        }
        // The check runs before the value is read, so '--out a --out b' fails at the second --out.
        if (!repeatable.count(name) && !given.insert(name).second)
            throw UsageError(name + " given twice");
        o.seen.insert(name);
        // Without '=' the next argument is the value even when it begins with '-', so '--main-args
        // -q' stores '-q'. An option at the end of the list is refused.
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            inlineValue = args[++i];
        }
        // Handlers only store the text, and the download ones also set downloadUsed. The form and
        // range of the value are checked later, as TargetCodePage does for --codepage.
        opt->second(*inlineValue);
    }
    return o;
}

// Returns kDefaultCodePage when --codepage is absent. Otherwise the value is read up to 65535, so
// '0x4E4' is accepted as 1252, and it must be one of SupportedCodePages, which the error lists
// comma-separated.
unsigned TargetCodePage(const Options& o)
{
    if (!o.codePage)
        return builder::kDefaultCodePage;
    const auto codePage = static_cast<unsigned>(ParseNumber("--codepage", *o.codePage, 65535));
    if (!builder::IsSupportedCodePage(codePage)) {
        std::string known;
        for (const unsigned page : builder::SupportedCodePages())
            known += (known.empty() ? "" : ", ") + std::to_string(page);
        throw UsageError("--codepage must be one of " + known + ", not " + Quoted(*o.codePage));
    }
    return codePage;
}

const std::set<std::string> kInformPageOnly = {"--inform-page", "--body", "--body-encoding", "--scrambled"};
const std::set<std::string> kUpdateSettings = {
    "--program-name",         "--running-process",         "--shut-down",      "--confirm-download",
    "--confirm-download-force", "--confirm-install",       "--confirm-install-force", "--background",
    "--restart",              "--inform-finish",           "--remove-startup-shortcut", "--remove-check-shortcut",
    "--delta-from"};
const std::set<std::string> kInformSettings = {"--inform", "--inform-width", "--inform-height", "--inform-url"};
// Built by a lambda run during static initialisation from kUpdateSettings and kInformSettings.
// Those sets are defined earlier in this file and so are already constructed; moving this
// definition above them would read empty sets.
const std::set<std::string> kWriteInfoOnly = [] {
    std::set<std::string> names = {"--write-info", "--publish", "--version-new", "--stamp", "--valid-versions",
                                   "--rollout-percent", "--probe-spread-seconds", "--expires-days",
                                   "--report-url"};
    for (const auto* group : {&kUpdateSettings, &kInformSettings})
        names.insert(group->begin(), group->end());
    names.erase("--confirm-download");  // also a switch of the setup itself
    return names;
}();

// Throws UsageError for a name in o.seen outside allowed, with --help and -h always accepted. For
// example, with mode '--sign' and allowed {'--sign', '--sign-key'}, a given --out yields '--out
// does not go with --sign (see --help)'.
void OnlyThese(const Options& o, const std::string& mode, const std::set<std::string>& allowed)
{
    for (const auto& name : o.seen)
        if (!allowed.count(name) && name != "--help" && name != "-h")
            throw UsageError(name + " does not go with " + mode + " (see --help)");
}

}  // namespace ulvbuild
