/*
 * Turns the setup-mode options into a container description and writes it. BuildSetup first
 * refuses options that belong to other modes. MakePlan then checks which options need which and
 * parses the numeric ones. It converts every option text and payload name to the target code page,
 * reads the keys, the language file and the payload list, and fills o.plan, which it returns as a
 * copy. The plan goes to WriteContainerFile, whose summary is printed. Option texts are converted
 * in place in the Options, so MakePlan may copy them into the plan only after EncodeOptionTexts
 * has run.
 */
#include "builder/SetupMode.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/BuildError.h"
#include "builder/CodePage.h"
#include "builder/ContainerBuilder.h"
#include "builder/HostPath.h"
#include "builder/LanguageFile.h"
#include "builder/Signing.h"
#include "util/SignatureText.h"
#include "util/Utils.h"

namespace ulvbuild {

namespace {

namespace fs = std::filesystem;
using builder::BuildError;
using builder::Quoted;

// No --languages-encoding means UTF-8. The accepted spellings are compared with SameText, and
// anything else, such as "latin1", is a usage error.
builder::LanguageEncoding LanguagesEncoding(const Options& o)
{
    if (!o.languagesEncoding || SameText(*o.languagesEncoding, "utf-8") || SameText(*o.languagesEncoding, "utf8"))
        return builder::LanguageEncoding::Utf8;
    if (SameText(*o.languagesEncoding, "native"))
        return builder::LanguageEncoding::Native;
    throw UsageError("--languages-encoding must be utf-8 or native, not " + Quoted(*o.languagesEncoding));
}

// Converts the option texts that go into the container from UTF-8 to the target code page. The
// "|"-delimited lists and the descriptor's main-file item must not get a "|" from a double-byte
// character either; the main file's name is compared with the converted payload names.
void EncodeOptionTexts(Options& o, unsigned codePage)
{
    // Each text is overwritten in place in the Options, so every later reader of o, MakePlan
    // included, sees only the converted value. The option name is passed for ToCodePage's
    // messages.
    const auto encode = [codePage](std::string& text, const std::string& option, std::string_view reserved) {
        text = builder::ToCodePage(text, codePage, option, reserved);
    };
    auto& update = o.plan.update;
    encode(update.url, "--update-url", "|");
    encode(update.infoFile, "--info-file", "|");
    encode(update.agentExe, "--agent-exe", "|");
    encode(update.token, "--update-token", "|");
    // The main file reserves the backslash as well as "|".
    if (o.mainFile)
        encode(*o.mainFile, "--main", "\\|");
    if (o.mainArgs)
        encode(*o.mainArgs, "--main-args", "|");
    if (o.downloadUrl)
        encode(*o.downloadUrl, "--download-url", "|");
    if (o.download.fileName)
        encode(*o.download.fileName, "--download-file", "|");
    if (o.download.token)
        encode(*o.download.token, "--download-token", "|");
    // The web installer's setup file: its name is a host name and goes in converted; its token
    // is read from its container, where it is in that build's code page already.
    if (o.download.setup && !o.download.fileName)
        o.download.fileName = builder::ToCodePage(builder::HostText(o.download.setup->filename()), codePage,
                                                  "--download-setup file name", "|");
}

// The container's text of the public keys in `files`: one or two, "," between them.
std::string KeysText(const std::vector<std::string>& files, const std::string& option)
{
    // More key files than MaxPublisherKeys are refused before any of them is read.
    if (files.size() > MaxPublisherKeys)
        throw UsageError(option + " given " + std::to_string(files.size()) + " times; a program carries at most " +
                         std::to_string(MaxPublisherKeys) + " keys");
    std::string text;
    // Keys keep their command-line order: files A and B give "A,B". No file gives an empty string,
    // which WarnOfPlainHttp reads as no key.
    for (const auto& file : files)
        text += (text.empty() ? "" : ",") + builder::PublicKeyTextOf(builder::HostPath(file), option);
    return text;
}

bool IsPlainHttp(const std::string& url)
{
    return url.size() >= 7 && SameText(url.substr(0, 7), "http://");
}

// A program that fetches what it runs over plain HTTP with nothing to check it by is built all
// the same (a test server, an intranet), but its publisher is told what that means.
void WarnOfPlainHttp(const builder::ContainerPlan& plan)
{
    // Only the agent roles fetch from update.url, and any update key silences this first warning.
    // Either warning only goes to stderr, and the build goes on.
    const bool agent = plan.roles.autoUpdateAgent || plan.roles.installAgent;
    if (agent && IsPlainHttp(plan.update.url) && plan.updateKeys.empty())
        std::cerr << "ulvbuild: warning: the agent fetches its updates from a plain http:// address and carries no "
                     "publisher key (--update-key): anyone on the path can replace what it downloads\n";
    // For the web installer, either a download key or a pinned digest is enough to silence the
    // warning.
    if (plan.roles.internetSetup && plan.download && IsPlainHttp(plan.download->url) && plan.downloadKeys.empty() &&
        plan.download->sha256.empty())
        std::cerr << "ulvbuild: warning: the web installer downloads its setup from a plain http:// address and "
                     "carries no publisher key (--download-key) or pinned digest (--download-hash): anyone on the "
                     "path can replace what it downloads\n";
}

// Turns the parsed options into the container description; input files are read here, and
// every name and text is converted to the target code pages before anything is written.
builder::ContainerPlan MakePlan(Options& o)
{
    // plan is a reference into the Options, so the fields the option parser already set there
    // (update texts, roles, writeEndOfData, separateLauncher) are kept, and the plan returned is a
    // copy of it.
    auto& plan = o.plan;
    // The checks of which option needs which all come before any input file is read, so a
    // malformed command line fails without reading the disk.
    if (!o.stub)
        throw UsageError("--stub is required (see --help)");
    if (!o.out)
        throw UsageError("--out is required (see --help)");
    if (o.mainArgs && !o.mainFile)
        throw UsageError("--main-args needs --main");
    if (o.downloadUsed && !o.downloadUrl)
        throw UsageError("--download-file, --download-token, --download-size, --download-setup, "
                         "--download-hash and --always-download need --download-url");
    if (!o.downloadKeys.empty() && !o.downloadUrl)
        throw UsageError("--download-key needs --download-url");
    if (!o.updateKeys.empty() && plan.update.url.empty())
        throw UsageError("--update-key needs --update-url, the address whose INFO file it checks");
    if (o.download.pin && !o.download.setup)
        throw UsageError("--download-hash needs --download-setup, the file whose SHA-256 is stored");
    if (o.trailingBytes && !plan.writeEndOfData)
        throw UsageError("--trailing-bytes needs the end-of-data field; drop --no-end-of-data");
    // The bounds passed to ParseNumber (9, UINT32_MAX, 255) match the ranges of the casts applied
    // to its results here and below.
    if (o.level)
        plan.level = static_cast<int>(ParseNumber("--level", *o.level, 9));
    if (o.chunkSize) {
        plan.chunkSize = ParseByteCount("--chunk-size", *o.chunkSize);
        if (plan.chunkSize == 0)
            throw UsageError("--chunk-size must be at least 1");
    }
    if (o.diskSize) {
        plan.diskSize = ParseByteCount("--disk-size", *o.diskSize);
        if (plan.diskSize == 0)
            throw UsageError("--disk-size must be at least 1");
    }
    // Placed after the parsing above, since --disk-size sets diskSize there.
    if (plan.separateLauncher && plan.diskSize == 0)
        throw UsageError("--separate-launcher needs --disk-size");
    if (o.checksum)
        plan.checksum = static_cast<uint32_t>(ParseNumber("--checksum", *o.checksum, UINT32_MAX));
    if (o.headerCountByte)
        plan.headerCountByte = static_cast<uint8_t>(ParseNumber("--header-count-byte", *o.headerCountByte, 255));
    if (o.trailingBytes)
        plan.trailingBytes = ParseByteCount("--trailing-bytes", *o.trailingBytes);
    // Both are resolved before any text is converted, so a bad --languages-encoding is refused
    // before the option texts change.
    const unsigned codePage = TargetCodePage(o);
    const builder::LanguageEncoding languagesEncoding = LanguagesEncoding(o);
    std::vector<std::pair<fs::path, std::string>> singles;
    for (const auto& value : o.singleFiles) {
        // The split is at the first "=": "a.txt=dir\b=c" gives source "a.txt" and name "dir\b=c",
        // while "=x", "x=" and "x" are refused. The name stays UTF-8 until EncodePayloadNames.
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
            throw UsageError("--file needs SRC=NAME, not " + Quoted(value));
        singles.emplace_back(builder::HostPath(value.substr(0, eq)), value.substr(eq + 1));
    }

    // Must run before the copies below, which take the converted main file, arguments and download
    // texts.
    EncodeOptionTexts(o, codePage);
    plan.stubPath = builder::HostPath(*o.stub);
    if (o.mainFile)
        plan.mainFile = *o.mainFile;
    if (o.mainArgs)
        plan.mainArgs = *o.mainArgs;
    if (o.downloadUrl) {
        // The converted URL is copied into the download description before ResolveDownload reads
        // it.
        o.download.url = *o.downloadUrl;
        plan.download = builder::ResolveDownload(o.download);
        plan.downloadKeys = KeysText(o.downloadKeys, "--download-key");
    }
    // Update keys are read whether or not a download is set; without --update-url the list is
    // empty, as checked above.
    plan.updateKeys = KeysText(o.updateKeys, "--update-key");
    // Runs only once the keys and the download are in the plan, since it checks both.
    WarnOfPlainHttp(plan);
    if (o.languages) {
        const fs::path file = builder::HostPath(*o.languages);
        plan.languages = builder::LoadLanguageFile(file);
        // A native language file goes in as read; only a UTF-8 one is converted.
        if (languagesEncoding == builder::LanguageEncoding::Utf8)
            plan.languages = builder::EncodeLanguages(plan.languages, *o.languages);
    }
    std::vector<builder::PayloadFile> files;
    // Folders are collected in command-line order, and the --file entries are appended after them.
    for (const auto& folder : o.folders) {
        const auto found = builder::CollectFolder(builder::HostPath(folder));
        files.insert(files.end(), found.begin(), found.end());
    }
    for (const auto& [source, name] : singles) {
        std::error_code ec;
        // The error_code keeps a permission or path error from throwing here, so any such case
        // reads as a missing source.
        if (!fs::is_regular_file(source, ec))
            throw BuildError("--file source not found: " + Quoted(builder::HostText(source)));
        files.push_back({source, builder::NormaliseName(name)});
    }
    // All names are converted together, after folders and single files are merged.
    plan.files = builder::EncodePayloadNames(files, codePage);
    return plan;
}

}  // namespace

int BuildSetup(Options& o)
{
    // o.seen holds the options given. One that works only with --write-info or --inform-page is
    // refused here, before the plan is made.
    for (const auto& name : o.seen) {
        if (kWriteInfoOnly.count(name))
            throw UsageError(name + " needs --write-info (see --help)");
        if (kInformPageOnly.count(name))
            throw UsageError(name + " needs --inform-page (see --help)");
    }
    const builder::ContainerPlan plan = MakePlan(o);
    // Nothing is written before this call, since every refusal in MakePlan comes first.
    const builder::BuildSummary summary = builder::WriteContainerFile(plan, builder::HostPath(*o.out));
    std::cout << "ulvbuild: wrote " << *o.out << " (" << summary.outputSize << " bytes, "
              << plan.files.size() << " files in " << summary.fileRecords << " records";
    // The disk files are listed only when the output is split by --disk-size, and OutputFiles is
    // given the number of disks actually written.
    if (plan.diskSize > 0) {
        std::cout << ", " << summary.disks << " disk files:";
        for (const auto& file : builder::OutputFiles(plan, builder::HostPath(*o.out), summary.disks))
            std::cout << ' ' << builder::HostText(file.filename());
    }
    std::cout << ")\n";
    return kExitOk;
}

}  // namespace ulvbuild
