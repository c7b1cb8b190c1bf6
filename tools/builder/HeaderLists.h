#pragma once
// The header strings after the language table: the update list, which every container carries,
// and the download list of an Internet setup. Both are "|"-delimited lists of texts in the target
// code page, the tokens in them stored scrambled.
//
// Nothing here touches <windows.h>: the builder runs natively as well as on Windows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace builder {

// Largest header string, file or record body the stub can take (signed 32-bit lengths).
inline constexpr uint64_t kMaxFieldLength = 0x7FFFFFFF;

// Refuses a header string the stub could not take; `what` names it ("the update list").
void CheckHeaderString(const std::string& text, const std::string& what);

// The five items of the update list.
struct UpdateInfo {
    std::string url;        // where the auto-update agent fetches its files
    std::string infoFile;   // the information file's name
    std::string agentExe;   // file name of the auto-update agent
    std::string token;      // update token, in clear (see StoredToken)
    bool hidden = false;    // the setup runs hidden
};

// The five items of the download list (only present for an Internet setup).
struct DownloadInfo {
    std::string url;        // Internet folder of the setup file
    std::string fileName;   // the setup file's name
    bool always = false;    // always download, never use a copy beside the launcher
    std::string token;      // download token, in clear (see StoredToken)
    std::string size;       // size in bytes as decimal text, may be empty
    std::string sha256;     // the setup file's SHA-256, 64 hex digits; empty: not pinned
};

// The token text as it goes into the header: scrambled with a fresh random key and filler (see
// ScrambleToken), so the stub reads it back as the token followed by one NUL byte. An empty
// token stays empty.
std::string StoredToken(const std::string& token);
std::string BuildUpdateList(const UpdateInfo& update, const std::string& keys = "");
std::string BuildDownloadList(const DownloadInfo& download, const std::string& keys = "");

// The download options as given; with `setup` (--download-setup) the items left unset are taken
// from the setup file that the web installer will download.
struct DownloadRequest {
    std::string url;
    std::optional<std::string> fileName;
    bool always = false;
    std::optional<std::string> token;            // in clear
    std::optional<std::string> size;
    std::optional<std::filesystem::path> setup;
    bool pin = false;                            // store the setup's SHA-256 (needs `setup`)
};
// The download list of `request`. A setup file gives its base name, its size in bytes and the
// download token its own container carries, in clear, so that the launcher's comparison of the
// two descrambled tokens succeeds. Refused when the file cannot be read, when its token is needed
// and it carries none, or when its size is needed and exceeds what the stub reads.
DownloadInfo ResolveDownload(const DownloadRequest& request);

}  // namespace builder
