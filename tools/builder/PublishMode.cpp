#include "builder/PublishMode.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/BuildError.h"
#include "builder/CodePage.h"
#include "builder/FileDigest.h"
#include "builder/HostPath.h"
#include "builder/InfoFileWriter.h"
#include "builder/PatchMaker.h"
#include "builder/Signing.h"
#include "builder/WholeFile.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "autoupdate/DeltaRules.h"
#include "util/Utils.h"

namespace ulvbuild {

namespace {

namespace fs = std::filesystem;
using builder::BuildError;
using builder::Quoted;

// A text option as the INFO file will hold it, refused when a private-profile read would not give
// it back.
void CheckInfoText(const std::optional<std::string>& value, const std::string& option)
{
    if (!value)
        return;
    const std::string problem = builder::InfoValueProblem(*value);
    if (!problem.empty())
        throw UsageError(option + " " + problem + ": " + Quoted(*value));
}

// The current time as a stamp: every publication gets another one, and the agent reads it as a
// positive 32-bit number.
int32_t DefaultStamp()
{
    const auto now = static_cast<int64_t>(std::time(nullptr));
    return static_cast<int32_t>(((now % 0x80000000LL) + 0x80000000LL) % 0x80000000LL);
}

// Runs rules of a publication on the options as given: a setting they refuse is a malformed
// command line.
void AsUsageError(const std::function<void()>& rules)
{
    try {
        rules();
    } catch (const BuildError& e) {
        throw UsageError(e.what());
    }
}

// An earlier setup to make a patch from, as given and as found.
struct Base {
    std::string given;
    fs::path file;
    std::string sha256;
};

// Every earlier setup of --delta-from, read before any patch is made: each a file, none of them
// the published setup or another one's copy.
std::vector<Base> ReadBases(const std::vector<std::string>& given, const std::string& setupSha256,
                            const std::string& setupGiven)
{
    std::vector<Base> bases;
    for (const std::string& text : given) {
        Base base{text, builder::HostPath(text), {}};
        std::error_code ec;
        if (!fs::is_regular_file(base.file, ec))
            throw BuildError("--delta-from file not found: " + Quoted(text));
        base.sha256 = builder::FileSha256(base.file);
        if (base.sha256 == setupSha256)
            throw BuildError("--delta-from " + Quoted(text) + " is the published setup " + Quoted(setupGiven) +
                             " itself");
        for (const Base& earlier : bases)
            if (earlier.sha256 == base.sha256)
                throw BuildError("--delta-from " + Quoted(text) + " is the same setup as " + Quoted(earlier.given) +
                                 "; give each earlier setup once");
        bases.push_back(std::move(base));
    }
    return bases;
}

}  // namespace

int WriteInfo(Options& o)
{
    std::set<std::string> allowed = kWriteInfoOnly;
    allowed.insert({"--update-url", "--update-token", "--confirm-download", "--codepage", "--sign-key"});
    OnlyThese(o, "--write-info", allowed);
    if (o.deltaFrom.size() > static_cast<size_t>(MaxPublishedPatches))
        throw UsageError("--delta-from is given " + std::to_string(o.deltaFrom.size()) +
                         " times; the agent reads at most " + std::to_string(MaxPublishedPatches) + " patches");
    if (o.expiresDays && !o.signKey)
        throw UsageError("--expires-days needs --sign-key: only a signed INFO file carries its expiry");
    constexpr uint64_t kLongestExpiryDays = 36500;
    const uint64_t expiresDays = o.expiresDays ? ParseNumber("--expires-days", *o.expiresDays, kLongestExpiryDays) : 0;
    if (o.expiresDays && expiresDays < 1)
        throw UsageError("--expires-days must be at least 1");
    // Every input is checked before anything is written: a key that cannot sign leaves the INFO
    // file and its signature as they were.
    std::optional<builder::SigningKey> signingKey;
    if (o.signKey)
        signingKey = builder::SigningKey::Load(builder::HostPath(*o.signKey));
    if (!o.publish)
        throw UsageError("--write-info needs --publish FILE (see --help)");
    if (!o.versionNew)
        throw UsageError("--write-info needs --version-new N (see --help)");
    if (o.inform) {
        for (const auto& name : kUpdateSettings)
            if (o.seen.count(name))
                throw UsageError(name + " is a setting of an update; it does not go with --inform");
    } else if (o.informWidth || o.informHeight || o.informUrl) {
        throw UsageError("--inform-width, --inform-height and --inform-url need --inform");
    }
    auto& p = o.publication;
    if (o.shutDown) {
        const auto method = builder::ParseShutDownMethod(*o.shutDown);
        if (!method)
            throw UsageError("--shut-down must be message-box, close, quit, terminate or none, not " +
                             Quoted(*o.shutDown));
        p.shutDown = *method;
    }
    if (o.runningProcess && !o.shutDown)
        throw UsageError("--running-process needs --shut-down METHOD (see --help)");
    AsUsageError([&] {
        builder::CheckShutDownHasProgram(p.shutDown, o.shutDown.value_or(""), o.runningProcess.has_value());
        builder::CheckRestartHasProgram(p.restart, o.runningProcess.has_value());
    });
    std::optional<std::string> updateUrl;
    if (o.seen.count("--update-url"))
        updateUrl = o.plan.update.url;
    std::optional<std::string> token;
    if (o.seen.count("--update-token"))
        token = o.plan.update.token;
    CheckInfoText(updateUrl, "--update-url");
    CheckInfoText(o.programName, "--program-name");
    CheckInfoText(o.runningProcess, "--running-process");
    CheckInfoText(o.informUrl, "--inform-url");
    if (updateUrl && updateUrl->empty())
        throw UsageError("--update-url must not be empty");
    if (token && token->empty())
        throw UsageError("--update-token must not be empty");

    p.versionNew = static_cast<int32_t>(ParseNumber("--version-new", *o.versionNew, INT32_MAX));
    if (p.versionNew < 1)
        throw UsageError("--version-new must be at least 1");
    p.stamp = o.stamp ? static_cast<int32_t>(ParseNumber("--stamp", *o.stamp, INT32_MAX)) : DefaultStamp();
    if (o.rolloutPercent)
        p.rolloutPercent = static_cast<int32_t>(ParseNumber("--rollout-percent", *o.rolloutPercent, 100));
    if (o.probeSpread) {
        p.probeSpreadSeconds = static_cast<int64_t>(ParseNumber("--probe-spread-seconds", *o.probeSpread, 86400));
        if (*p.probeSpreadSeconds < 1)
            throw UsageError("--probe-spread-seconds must be at least 1");
    }
    if (o.reportUrl)
        p.reportUrl = *o.reportUrl;
    if (o.validVersions) {
        AsUsageError([&] {
            p.validVersions = builder::NormaliseValidVersions(*o.validVersions);
            builder::CheckValidVersionsBelow(p.validVersions, p.versionNew);
        });
    }
    p.confirmDownload = o.plan.roles.confirmDownload;
    const unsigned codePage = TargetCodePage(o);
    const auto encode = [codePage](const std::optional<std::string>& text, const std::string& option,
                                   std::string_view reserved = {}) {
        return text ? builder::ToCodePage(*text, codePage, option, reserved) : std::string();
    };
    p.programName = encode(o.programName, "--program-name");
    p.runningProcess = encode(o.runningProcess, "--running-process");
    if (token)
        token = encode(token, "--update-token", "|");

    // The published file: its name as the agent cuts it (at the last "\"), its size.
    const fs::path file = builder::HostPath(*o.publish);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw BuildError("--publish file not found: " + Quoted(*o.publish));
    const uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw BuildError("cannot read the size of " + Quoted(*o.publish));
    const std::string name = builder::ToCodePage(builder::HostText(file.filename()), codePage,
                                                 "--publish file name", "\\");
    // The agent drops a downloaded file whose update token differs from its own, so a file
    // without one could never be installed or shown. Both tokens read back with one NUL after
    // them (see ScrambleToken).
    const auto expected = [&] { return *token + std::string(1, '\0'); };
    std::string carriedToken;  // as the file holds it descrambled, the agent's own when they match
    if (o.inform) {
        const std::string carried = TokenFromText(builder::ReadWholeFile(file, "inform page")).token;
        carriedToken = carried;
        if (carried.empty() || carried.back() != '\0')
            throw BuildError(Quoted(*o.publish) + " is no inform page with an update token; write it with --inform-page");
        if (token && carried != expected())
            throw BuildError("the inform page " + Quoted(*o.publish) + " carries another update token than --update-token");
        if (!updateUrl)
            throw UsageError("--inform needs --update-url, the folder that holds the page");
        builder::InformPublication page;
        page.fileName = name;
        page.size = size;
        page.sha256 = builder::FileSha256(file);
        if (o.informWidth)
            page.width = static_cast<int32_t>(ParseNumber("--inform-width", *o.informWidth, 32767));
        if (o.informHeight)
            page.height = static_cast<int32_t>(ParseNumber("--inform-height", *o.informHeight, 32767));
        if (page.width < 1 || page.height < 1)
            throw UsageError("--inform-width and --inform-height must be at least 1");
        page.url = encode(o.informUrl, "--inform-url");
        p.inform = page;
    } else {
        const TGFileInfo setup(file.string());
        if (setup.UpdateToken(false).empty())
            throw BuildError(Quoted(*o.publish) + " carries no update token; build it with --update-token");
        if (token && setup.UpdateToken(true) != expected())
            throw BuildError("the setup " + Quoted(*o.publish) + " carries another update token than --update-token");
        carriedToken = setup.UpdateToken(true);
        if (!updateUrl && setup.UpdateUrl().empty())
            throw UsageError("--update-url is required: " + Quoted(*o.publish) + " carries no update address");
        // The address the setup carries is in its build's code page already.
        if (!updateUrl)
            p.folderUrl = setup.UpdateUrl();
        p.fileName = name;
        p.fileSize = size;
        p.sha256 = builder::FileSha256(file);
    }
    if (updateUrl)
        p.folderUrl = encode(updateUrl, "--update-url");

    // Patches go beside the INFO file, which names them. The agent takes the patch for its base
    // whatever its size, so one that saves nothing is still correct, only pointless: say so.
    const fs::path infoPath = builder::HostPath(*o.writeInfo);
    std::vector<builder::PendingPatch> patches;
    std::vector<std::string> patchedFrom;
    if (!o.deltaFrom.empty()) {
        const std::vector<Base> bases = ReadBases(o.deltaFrom, p.sha256, *o.publish);
        const fs::path folder = infoPath.has_parent_path() ? infoPath.parent_path() : fs::path(".");
        const builder::PatchMaker maker(file, p.sha256, folder);
        for (const Base& base : bases) {
            builder::PendingPatch patch = maker.Make(base.file, base.sha256);
            if (patch.Size() >= size)
                std::cerr << "ulvbuild: warning: the patch from " << Quoted(base.given) << " (" << patch.Size()
                          << " bytes) is not smaller than the setup (" << size
                          << " bytes); the two setups have little in common\n";
            p.deltas.push_back({builder::PatchFileName(name, base.sha256, p.sha256), patch.Size(), patch.Sha256(),
                                base.sha256});
            patchedFrom.push_back(base.given);
            patches.push_back(std::move(patch));
        }
    }

    if (signingKey) {
        // The agent takes a signed INFO file only for the product whose update token it names,
        // and only when it is no older than the latest one it accepted (and not expired).
        builder::SignedStamp stamp;
        stamp.product = builder::BytesSha256(carriedToken);
        stamp.publishedUtc = static_cast<int64_t>(std::time(nullptr));
        if (o.expiresDays)
            stamp.expiresUtc = stamp.publishedUtc + static_cast<int64_t>(expiresDays) * 86400;
        p.signedStamp = stamp;
    }

    const std::string text = builder::BuildInfoFile(p);
    // The patches are in place before the INFO file that names them.
    for (size_t i = 0; i < patches.size(); ++i) {
        patches[i].Publish();
        std::cout << "ulvbuild: wrote patch " << builder::HostText(patches[i].Path()) << " (" << patches[i].Size()
                  << " bytes, from " << patchedFrom[i] << ")\n";
    }
    std::optional<fs::path> signature;
    if (signingKey)
        signature = builder::WriteSignedFile(infoPath, text, *signingKey);
    else
        builder::WriteWholeFile(infoPath, text);
    std::cout << "ulvbuild: wrote INFO file " << *o.writeInfo << " (" << (o.inform ? "inform page " : "update ")
              << name << ", " << size << " bytes, version " << p.versionNew << ", stamp " << p.stamp << ")\n";
    if (signature)
        std::cout << "ulvbuild: wrote signature " << builder::HostText(*signature) << '\n';
    return kExitOk;
}

int WriteInformPage(Options& o)
{
    if (o.seen.count("--out"))
        throw UsageError("--inform-page takes the page to write as its value and the body with --body; "
                         "--out does not go with it");
    std::set<std::string> allowed = kInformPageOnly;
    allowed.insert({"--update-token", "--codepage"});
    OnlyThese(o, "--inform-page", allowed);
    if (!o.body)
        throw UsageError("--inform-page needs --body FILE (see --help)");
    if (!o.seen.count("--update-token") || o.plan.update.token.empty())
        throw UsageError("--inform-page needs --update-token TEXT, the token of the installed setup");
    bool utf8 = true;
    if (o.bodyEncoding) {
        if (SameText(*o.bodyEncoding, "native"))
            utf8 = false;
        else if (!SameText(*o.bodyEncoding, "utf-8") && !SameText(*o.bodyEncoding, "utf8"))
            throw UsageError("--body-encoding must be utf-8 or native, not " + Quoted(*o.bodyEncoding));
    }
    const unsigned codePage = TargetCodePage(o);
    std::string body = builder::ReadWholeFile(builder::HostPath(*o.body), "inform page body");
    if (utf8) {
        if (body.rfind("\xEF\xBB\xBF", 0) == 0)
            body.erase(0, 3);
        body = builder::ToCodePage(body, codePage, "--body " + *o.body);
    }
    const std::string token = builder::ToCodePage(o.plan.update.token, codePage, "--update-token", "|");
    const std::string page = builder::BuildInformPage(body, token, o.scrambledPage);
    builder::WriteWholeFile(builder::HostPath(*o.informPage), page);
    std::cout << "ulvbuild: wrote inform page " << *o.informPage << " (" << page.size() << " bytes)\n";
    return kExitOk;
}

}  // namespace ulvbuild
