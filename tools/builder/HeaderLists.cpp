/*
 * Builds the "|"-delimited update and download header strings, and works out the download items
 * from a setup file. Each builder first refuses any item that holds the delimiter, then scrambles
 * the token through StoredToken, and finally checks the whole string against kMaxFieldLength.
 * ResolveDownload copies the options as given and fills only the unset ones from the setup file,
 * so explicit options always win.
 */
#include "builder/HeaderLists.h"

#include <climits>
#include <fstream>
#include <random>
#include <system_error>

#include "builder/BuildError.h"
#include "builder/FileDigest.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "util/HashText.h"
#include "util/Utils.h"

namespace builder {

namespace fs = std::filesystem;

void CheckHeaderString(const std::string& text, const std::string& what)
{
    if (text.size() > kMaxFieldLength)
        throw BuildError(what + " is longer than 2147483647 bytes");
}

namespace {

// Items of the "|"-delimited header lists may not hold the delimiter.
void CheckListItem(const std::string& text, const std::string& option)
{
    if (text.find('|') != std::string::npos)
        throw BuildError(option + " must not contain '|': " + Quoted(text));
}

}  // namespace

std::string StoredToken(const std::string& token)
{
    // Without this return an empty token would be scrambled into a non-empty item.
    if (token.empty())
        return token;
    // Seeded once and shared by every call; each scramble draws fresh values, so two builds with
    // the same token store different bytes.
    static std::mt19937 generator(std::random_device{}());
    return ScrambleToken(token, [] { return static_cast<uint32_t>(generator()); });
}

std::string BuildUpdateList(const UpdateInfo& update, const std::string& keys)
{
    CheckListItem(update.url, "--update-url");
    CheckListItem(update.infoFile, "--info-file");
    CheckListItem(update.agentExe, "--agent-exe");
    CheckListItem(update.token, "--update-token");
    const std::string token = StoredToken(update.token);
    // With url "u", info "i", agent "a", no token, hidden and no keys this gives "|u|i|a||1|";
    // keys "K" append "K|".
    const std::string list = "|" + update.url + "|" + update.infoFile + "|" + update.agentExe +
                             "|" + token + "|" + (update.hidden ? "1" : "") + "|" + (keys.empty() ? "" : keys + "|");
    CheckHeaderString(list, "the update list");
    return list;
}

std::string BuildDownloadList(const DownloadInfo& download, const std::string& keys)
{
    CheckListItem(download.url, "--download-url");
    CheckListItem(download.fileName, "--download-file");
    CheckListItem(download.token, "--download-token");
    const std::string token = StoredToken(download.token);
    if (!download.size.empty()) {
        // The stub reads the size as a 32-bit signed number.
        int64_t size = -1;
        // Digits only, so "-1" and "+5" are refused; "2147483648" passes the digit test but is
        // refused by the INT32_MAX bound.
        if (download.size.find_first_not_of("0123456789") != std::string::npos ||
            !TryParseInt64(download.size, size) || size > INT32_MAX)
            throw BuildError("--download-size must be a decimal byte count up to 2147483647: " +
                             Quoted(download.size));
    }
    // The digest is a sixth item that older stubs never read; an unpinned list keeps its five.
    if (!download.sha256.empty() && PublishedSha256(download.sha256) != download.sha256)
        throw BuildError("the download's SHA-256 must be 64 lower-case hexadecimal digits: " + Quoted(download.sha256));
    // The sixth item is written when either a digest or keys are present, so keys without a digest
    // still follow an empty sixth item. With url "u", name "s", no token, size "10" and nothing
    // else this gives "|u|s|||10|".
    const std::string list = "|" + download.url + "|" + download.fileName + "|" +
                             (download.always ? "1" : "") + "|" + token + "|" + download.size + "|" +
                             (download.sha256.empty() && keys.empty() ? "" : download.sha256 + "|") +
                             (keys.empty() ? "" : keys + "|");
    CheckHeaderString(list, "the download list");
    return list;
}

DownloadInfo ResolveDownload(const DownloadRequest& request)
{
    DownloadInfo download;
    download.url = request.url;
    download.always = request.always;
    download.fileName = request.fileName.value_or("");
    download.token = request.token.value_or("");
    download.size = request.size.value_or("");
    // Without a setup file every unset option becomes an empty item.
    if (!request.setup)
        return download;

    const fs::path& setup = *request.setup;
    std::error_code ec;
    // A missing path, a directory or an error reading its status is refused here.
    if (!fs::is_regular_file(setup, ec))
        throw BuildError("download setup not found: " + PathText(setup));
    // Its size alone would not show that the file can be read.
    if (!std::ifstream(setup, std::ios::binary))
        throw BuildError("cannot open download setup " + PathText(setup));
    const uintmax_t size = fs::file_size(setup, ec);
    if (ec)
        throw BuildError("cannot read the size of download setup " + PathText(setup));

    if (!request.fileName)
        download.fileName = setup.filename().string();
    if (!request.size) {
        // The stub reads the size as a signed 32-bit number.
        if (size > kMaxFieldLength)
            throw BuildError("download setup " + PathText(setup) + " has " + std::to_string(size) +
                             " bytes; the stub takes at most 2147483647");
        download.size = std::to_string(size);
    }
    if (!request.token) {
        const TGFileInfo info(setup.string());
        if (info.DownloadToken(false).empty())
            throw BuildError("download setup " + PathText(setup) +
                             " carries no download token; build it with --download-token");
        // Every scramble reads back as the token followed by one NUL (see ScrambleToken); the
        // token is stored again in clear and scrambled with a fresh key like any other.
        std::string token = info.DownloadToken(true);
        if (token.empty() || token.back() != '\0')
            throw BuildError("the download token of download setup " + PathText(setup) + " cannot be read");
        // The NUL is removed so that BuildDownloadList can scramble the token again through
        // StoredToken.
        token.pop_back();
        download.token = token;
    }
    if (request.pin)
        download.sha256 = FileSha256(setup);
    return download;
}

}  // namespace builder
