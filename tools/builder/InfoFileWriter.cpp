/*
 * Turns a Publication into INFO file text and builds the inform page. BuildInfoFile hands the work
 * to InfoSections, which checks every value and every rule between options, throwing BuildError at
 * the first problem. It then writes one of two layouts. The inform layout has the common
 * [NewSetup] keys, then [General] and [AutoInform]; the update layout has [NewSetup] with the
 * file, patch and flag keys, then [General]. A signed publication gets its checked [Signed]
 * section appended last. All lines go through IniText, and each value first passes
 * InfoValueProblem so a private-profile read returns it unchanged.
 */
#include "builder/InfoFileWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "autoupdate/DeltaRules.h"
#include "autoupdate/OutcomeReport.h"
#include "autoupdate/SignedInfo.h"
#include "builder/BuildError.h"
#include "builder/HeaderLists.h"
#include "util/HashText.h"
#include "util/Utils.h"

namespace builder {

namespace {

// Every line, section headers included, ends in CR LF.
constexpr char kLineEnd[] = "\r\n";

// Pairs each ShutDownMethod with the short name the command line accepts and the exact text
// written to the ShutDownMethod key.
struct MethodName {
    ShutDownMethod method;
    const char* shortName;
    const char* text;  // compared byte for byte by the agent
};
constexpr std::array<MethodName, 5> kMethods = {{
    {ShutDownMethod::MessageBox, "message-box", "Issue a Message Box"},
    {ShutDownMethod::Close, "close", "Using WM_CLOSE"},
    {ShutDownMethod::Quit, "quit", "Using WM_QUIT"},
    {ShutDownMethod::Terminate, "terminate", "Using Terminate Process"},
    {ShutDownMethod::None, "none", "Don't Shut Down"},
}};

// Different lengths never match; otherwise each byte is folded through std::tolower after a cast
// to unsigned char, which keeps bytes above 0x7F out of undefined behaviour.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Throws with the option name, the reason InfoValueProblem gives and the quoted value; an
// acceptable value returns silently.
void CheckValue(std::string_view value, const std::string& what)
{
    const std::string problem = InfoValueProblem(value);
    if (!problem.empty())
        throw BuildError(what + " " + problem + ": " + Quoted(value));
}

// Sizes and numbers are read back as signed 32-bit values.
void CheckSize(uint64_t size, const std::string& what)
{
    // 2147483647 still passes and 2147483648 throws; zero also passes here, so callers that need a
    // non-empty file test that themselves.
    if (size > INT32_MAX)
        throw BuildError(what + " has " + std::to_string(size) + " bytes; the agent takes at most 2147483647");
}

// A digest the agent can compare: 64 hexadecimal digits, or nothing at all.
void CheckSha256(const std::string& digest, const std::string& what)
{
    // A digest passes only when PublishedSha256 returns it unchanged; an empty digest always
    // passes, so callers that require one test for emptiness first.
    if (!digest.empty() && PublishedSha256(digest) != digest)
        throw BuildError(what + " must be 64 lower-case hexadecimal digits, not " + Quoted(digest));
}

// The agent takes only the file-name part of the name, cut at the last "\", "/" or ":".
void CheckFileName(const std::string& name, const std::string& what)
{
    // Emptiness is refused before the separator and value checks run.
    if (name.empty())
        throw BuildError(what + " is empty");
    // A name holding a separator is refused rather than cut, since the agent would keep only the
    // part after it.
    if (name.find_first_of("\\/:") != std::string::npos)
        throw BuildError(what + " must be a bare file name: " + Quoted(name));
    CheckValue(name, what);
}

// Key does no checking of its own, so every caller validates a value before handing it in; numbers
// go out in decimal and flags as 1 or 0.
class IniText {
public:
    void Section(const char* name) { text_ += std::string("[") + name + "]" + kLineEnd; }
    void Key(const char* key, const std::string& value) { text_ += std::string(key) + "=" + value + kLineEnd; }
    void Key(const char* key, int64_t value) { Key(key, std::to_string(value)); }
    void Flag(const char* key, bool value) { Key(key, std::string(value ? "1" : "0")); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

std::string ShutDownMethodText(ShutDownMethod method)
{
    // A linear search over kMethods; an enum value missing from the table gives an empty string.
    for (const auto& m : kMethods)
        if (m.method == method)
            return m.text;
    return "";
}

std::optional<ShutDownMethod> ParseShutDownMethod(std::string_view text)
{
    // Either form matches, so "close" and "using wm_close" both give Close; the first matching
    // entry wins.
    for (const auto& m : kMethods)
        if (EqualIgnoringCase(text, m.shortName) || EqualIgnoringCase(text, m.text))
            return m.method;
    return std::nullopt;
}

std::string InfoValueProblem(std::string_view value)
{
    // The view is built with an explicit length of 3 so that it holds the NUL byte, which a plain
    // C string literal would end at.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "must not contain a line end or NUL (it would end the INFO line)";
    // Only spaces and tabs count as blanks; an empty value passes every test here.
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t'))
        return "must not begin or end with a blank (the agent would read it without)";
    // At least two characters are needed, so a lone quote passes; 'a' and "a" are refused, but 'a"
    // with mixed quotes is accepted.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return "must not be enclosed in quotes (the agent would read it without)";
    return "";
}

std::string NormaliseValidVersions(const std::string& list)
{
    // An empty list stays empty and is written as an empty ValidVersions value.
    if (list.empty())
        return list;
    std::string out;
    size_t from = 0;
    // Walks the list comma by comma, and the last item runs to the end of the text, so "3," ends
    // with an empty item and throws.
    while (true) {
        const size_t comma = list.find(',', from);
        std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const size_t first = item.find_first_not_of(" \t");
        // Spaces and tabs around the item are trimmed; an all-blank item becomes empty and is
        // refused below.
        item = first == std::string::npos ? std::string() : item.substr(first, item.find_last_not_of(" \t") - first + 1);
        int64_t version = 0;
        // The agent looks the installed version up as its plain decimal text between commas.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 10 ||
            !TryParseInt64(item, version) || version < 1 || version > INT32_MAX)
            throw BuildError("--valid-versions needs decimal versions from 1 to 2147483647 separated by \",\", not " +
                             Quoted(list));
        out += (out.empty() ? "" : ",") + std::to_string(version);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

void CheckValidVersionsBelow(const std::string& validVersions, int32_t versionNew)
{
    // Expects the normalised form, where every item is plain digits that std::stoll can read; an
    // empty list checks nothing.
    for (size_t from = 0; from < validVersions.size();) {
        // std::min turns a missing comma into the end of the text, so the final item is read and
        // the next start passes the size, ending the loop.
        const size_t comma = std::min(validVersions.find(',', from), validVersions.size());
        const std::string item = validVersions.substr(from, comma - from);
        // A version equal to versionNew throws as well: with versionNew 5, the list "3,5" fails on
        // 5.
        if (std::stoll(item) >= versionNew)
            throw BuildError("--valid-versions lists " + item + ", which is not below --version-new " +
                             std::to_string(versionNew) + ": it would never be offered");
        from = comma + 1;
    }
}

void CheckRestartHasProgram(bool restart, bool hasProgram)
{
    if (restart && !hasProgram)
        throw BuildError("--restart needs --running-process: there is no program to start again");
}

void CheckShutDownHasProgram(ShutDownMethod shutDown, const std::string& method, bool hasProgram)
{
    // Any method but None counts as a shut-down; `method` is used only in the message.
    if (shutDown != ShutDownMethod::None && !hasProgram)
        throw BuildError("--shut-down " + method + " needs --running-process");
}

namespace {

// The "[Signed]" section of `stamp`, checked as the agent will judge it.
std::string SignedSection(const SignedStamp& stamp)
{
    // The same test as CheckSha256, except that an empty product is refused too.
    if (PublishedSha256(stamp.product) != stamp.product || stamp.product.empty())
        throw BuildError("the signed product must be 64 lower-case hexadecimal digits, not " + Quoted(stamp.product));
    // An empty text from UtcTimeText is taken to mean the time cannot be written.
    if (UtcTimeText(stamp.publishedUtc).empty())
        throw BuildError("the time of signing lies outside the years 1970 to 9999; check the clock");
    // An expiry is optional, but when present it must be strictly later than the signing time, so
    // equal times throw.
    if (stamp.expiresUtc && (*stamp.expiresUtc <= stamp.publishedUtc || UtcTimeText(*stamp.expiresUtc).empty()))
        throw BuildError("the expiry must lie after the time of signing and before the year 10000");
    return SignedSectionText(stamp.product, stamp.publishedUtc, stamp.expiresUtc);
}

// Declared here so that BuildInfoFile can call it before its definition further down.
std::string InfoSections(const Publication& p);

}  // namespace

std::string BuildInfoFile(const Publication& p)
{
    // InfoSections throws at the first invalid setting, so no partial text is ever returned.
    std::string text = InfoSections(p);
    if (p.signedStamp)
        text += SignedSection(*p.signedStamp);
    return text;
}

namespace {

// The four keys of each patch, numbered from 1 in their order.
void DeltaKeys(IniText& ini, const Publication& p)
{
    // Without patches no patch key is written at all.
    if (p.deltas.empty())
        return;
    // Tested before the count and before each patch, so a missing setup digest is what gets
    // reported first.
    if (p.sha256.empty())
        throw BuildError("patches need the update file's SHA-256: the agent proves a rebuilt setup by it");
    if (p.deltas.size() > static_cast<size_t>(MaxPublishedPatches))
        throw BuildError(std::to_string(p.deltas.size()) + " patches; the agent reads at most " +
                         std::to_string(MaxPublishedPatches));
    for (size_t i = 0; i < p.deltas.size(); ++i) {
        const DeltaPatch& patch = p.deltas[i];
        const std::string n = std::to_string(i + 1);
        CheckFileName(patch.fileName, "the name of patch " + n);
        // The comparison ignores ASCII case, so "Setup.exe" and "setup.exe" collide.
        if (EqualIgnoringCase(patch.fileName, p.fileName))
            throw BuildError("patch " + n + " has the update file's name " + Quoted(p.fileName));
        // size is unsigned, so this refuses only zero.
        if (patch.size < 1)
            throw BuildError("patch " + n + " is empty");
        CheckSize(patch.size, "patch " + n);
        if (patch.sha256.empty() || patch.baseSha256.empty())
            throw BuildError("patch " + n + " needs its own SHA-256 and its base's");
        CheckSha256(patch.sha256, "the SHA-256 of patch " + n);
        CheckSha256(patch.baseSha256, "the base SHA-256 of patch " + n);
        // Each patch is compared with every earlier one, and on a shared base the message names
        // the earlier patch's number.
        for (size_t j = 0; j < i; ++j)
            if (p.deltas[j].baseSha256 == patch.baseSha256)
                throw BuildError("patches " + std::to_string(j + 1) + " and " + n +
                                 " apply to the same setup; the agent would only ever take the first");
        // Keys carry the place counted from 1: the first patch writes DeltaFile1,
        // SizeOfDeltaFile1, SHA256OfDeltaFile1 and SHA256OfDeltaBase1.
        ini.Key(("DeltaFile" + n).c_str(), patch.fileName);
        ini.Key(("SizeOfDeltaFile" + n).c_str(), static_cast<int64_t>(patch.size));
        ini.Key(("SHA256OfDeltaFile" + n).c_str(), patch.sha256);
        ini.Key(("SHA256OfDeltaBase" + n).c_str(), patch.baseSha256);
    }
}

std::string InfoSections(const Publication& p)
{
    // These common checks run before any text is built, for both inform and update publications.
    if (p.folderUrl.empty())
        throw BuildError("the update folder address (--update-url) is empty; the agent would do nothing");
    CheckValue(p.folderUrl, "--update-url");
    if (p.versionNew < 1)
        throw BuildError("--version-new must be at least 1");
    // The normalised list is the one written, so the INFO file holds "3,4,5" even when the option
    // was "3, 4,5".
    const std::string validVersions = NormaliseValidVersions(p.validVersions);
    CheckValidVersionsBelow(validVersions, p.versionNew);
    // Empty values pass here; whether a program name or process may be present depends on the kind
    // of publication and is checked below.
    CheckValue(p.programName, "--program-name");
    CheckValue(p.runningProcess, "--running-process");

    IniText ini;
    ini.Section("NewSetup");
    // The keys from here through ReportURL are written for both kinds of publication.
    ini.Key("VersionNew", p.versionNew);
    ini.Key("Stamp", p.stamp);
    ini.Key("DownloadURL_UPDATE", p.folderUrl);
    ini.Key("ValidVersions", validVersions);
    // Optional numbers are range-checked only when set; unset, their keys are left out entirely.
    if (p.rolloutPercent) {
        if (*p.rolloutPercent < 0 || *p.rolloutPercent > 100)
            throw BuildError("--rollout-percent must be 0 to 100");
        ini.Key("RolloutPercent", *p.rolloutPercent);
    }
    if (p.probeSpreadSeconds) {
        if (*p.probeSpreadSeconds < 1 || *p.probeSpreadSeconds > 86400)
            throw BuildError("--probe-spread-seconds must be 1 to 86400");
        ini.Key("ProbeSpreadSeconds", *p.probeSpreadSeconds);
    }
    if (!p.reportUrl.empty()) {
        // The agent reports only to such an address: one it would refuse is a mistake to say now.
        if (!ReportUrlAllowed(p.reportUrl))
            throw BuildError("--report-url must be an http:// or https:// address without blanks or a fragment");
        ini.Key("ReportURL", p.reportUrl);
    }

    // An inform publication must leave every update-only setting at its default. Each entry pairs
    // a test with the name shown in the error, and the first one that is set throws.
    if (p.inform) {
        const std::vector<std::pair<bool, const char*>> updateOnly = {
            {!p.fileName.empty(), "an update file"},
            {!p.programName.empty(), "--program-name"},
            {p.confirmDownload, "--confirm-download"},
            {p.confirmDownloadForce, "--confirm-download-force"},
            {p.confirmInstall, "--confirm-install"},
            {p.confirmInstallForce, "--confirm-install-force"},
            {p.background, "--background"},
            {p.restart, "--restart"},
            {p.informFinish, "--inform-finish"},
            {p.removeStartUpShortcut, "--remove-startup-shortcut"},
            {p.removeCheckShortcut, "--remove-check-shortcut"},
            {p.shutDown != ShutDownMethod::None, "--shut-down"},
            {!p.runningProcess.empty(), "--running-process"},
            {!p.deltas.empty(), "--delta-from"},
        };
        for (const auto& [set, what] : updateOnly)
            if (set)
                throw BuildError(std::string(what) + " belongs to an update; an inform publication shows a page only");
        const InformPublication& page = *p.inform;
        // The inform file's size may be zero; only the name and the 32-bit limit are checked.
        CheckFileName(page.fileName, "the inform file name");
        CheckSize(page.size, "the inform file");
        if (page.width < 1 || page.height < 1)
            throw BuildError("the inform dialog's width and height must be at least 1");
        // The button address may be empty; it is only checked for text that a private-profile read
        // would alter.
        CheckValue(page.url, "--inform-url");

        // AutoInform=1 under [General] marks the inform layout, which returns here; the update
        // layout writes 0 instead.
        ini.Section("General");
        ini.Key("AutoInform", 1);
        ini.Section("AutoInform");
        ini.Key("NameOfInformFile", page.fileName);
        ini.Key("SizeOfInformFile", static_cast<int64_t>(page.size));
        // The digest is checked even when empty, and its key is written only when one is given.
        CheckSha256(page.sha256, "the inform file's SHA-256");
        if (!page.sha256.empty())
            ini.Key("SHA256OfInformFile", page.sha256);
        ini.Key("AutoInformW", page.width);
        ini.Key("AutoInformH", page.height);
        ini.Key("DownloadURL_INFORM", page.url);
        return ini.Text();
    }

    // From here on the publication is an update: the file name must be present, and the restart
    // and shut-down rules are checked again.
    CheckFileName(p.fileName, "the update file name");
    CheckSize(p.fileSize, "the update file");
    CheckRestartHasProgram(p.restart, !p.runningProcess.empty());
    // The message shows the method's INFO text, such as "Using WM_CLOSE".
    CheckShutDownHasProgram(p.shutDown, ShutDownMethodText(p.shutDown), !p.runningProcess.empty());

    // These keys continue [NewSetup], which is still the open section.
    ini.Key("NameOfUpdateFile", p.fileName);
    ini.Key("SizeOfUpdateFile", static_cast<int64_t>(p.fileSize));
    CheckSha256(p.sha256, "the update file's SHA-256");
    if (!p.sha256.empty())
        ini.Key("SHA256OfUpdateFile", p.sha256);
    // Patch keys sit between the update file's keys and ProgramName, and each patch's rules may
    // throw here.
    DeltaKeys(ini, p);
    ini.Key("ProgramName", p.programName);
    ini.Flag("RequestConfirmationBeforeDownload", p.confirmDownload);
    ini.Flag("RequestConfirmationBeforeDownloadForce", p.confirmDownloadForce);
    ini.Flag("RequestConfirmationBeforeInstall", p.confirmInstall);
    ini.Flag("RequestConfirmationBeforeInstallForce", p.confirmInstallForce);
    ini.Flag("BackgroundUpdate", p.background);
    ini.Flag("RestartProcess", p.restart);
    ini.Flag("InformFinish", p.informFinish);
    // None is written too, as "Don't Shut Down", so the key is always present.
    ini.Key("ShutDownMethod", ShutDownMethodText(p.shutDown));
    ini.Key("RunningProcess", p.runningProcess);
    ini.Flag("RemoveStartUpShortcut", p.removeStartUpShortcut);
    ini.Flag("RemoveCheckForNewUpdateShortcut", p.removeCheckShortcut);
    ini.Section("General");
    ini.Key("AutoInform", 0);
    return ini.Text();
}

}  // namespace

std::string BuildInformPage(const std::string& body, const std::string& token, bool scrambled)
{
    // An empty token is refused first, then one holding '|', the character that separates the
    // page's fields.
    if (token.empty())
        throw BuildError("an inform page needs --update-token: an empty token never matches the agent's");
    if (token.find('|') != std::string::npos)
        throw BuildError("--update-token must not contain '|': " + Quoted(token));
    // "|||" leaves two empty fields between the stored token and the body.
    const std::string page = "Inform|" + StoredToken(token) + "|||" + body;
    // The two flags passed to ScrambleText are fixed here; `scrambled` only decides whether the
    // page is scrambled at all.
    return scrambled ? ScrambleText(page, true, false) : page;
}

}  // namespace builder
