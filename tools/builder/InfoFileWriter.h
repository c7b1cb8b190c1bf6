#pragma once
// The files a publisher uploads beside a new setup: the INFO file, which the auto-update agent
// downloads at every check and reads through the Windows private-profile functions, and the
// inform page, the text an inform publication shows instead of an update.
//
// The INFO file is 8-bit text in the code page of the systems the agent runs on, with Windows
// line ends, one "key=value" line per setting. The texts handed in here are in that code page
// already (see CodePage.h); this unit only checks that each one survives a private-profile
// read unchanged, and lays the file out with the sections and keys the agent reads.
//
// Nothing here touches <windows.h>: the builder runs natively as well as on Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

// How the agent ends the running product before it installs; the INFO file holds the exact text
// the agent compares with (ShutDownMethodText).
enum class ShutDownMethod { MessageBox, Close, Quit, Terminate, None };

std::string ShutDownMethodText(ShutDownMethod method);
// The method of a short name ("message-box", "close", "quit", "terminate", "none") or of its exact
// INFO text, letter case ignored; nothing for any other text.
std::optional<ShutDownMethod> ParseShutDownMethod(std::string_view text);

// The inform page of an inform publication, as the "AutoInform" section describes it.
struct InformPublication {
    std::string fileName;       // NameOfInformFile: fetched from the update folder
    uint64_t size = 0;          // SizeOfInformFile
    int32_t width = 360;        // AutoInformW, outer width of the dialog in pixels
    int32_t height = 360;       // AutoInformH
    std::string url;            // DownloadURL_INFORM: opened by the dialog's button; may be empty
    std::string sha256 = {};    // SHA256OfInformFile: the page's digest, empty to leave it out
};

// What binds a signed INFO file to its product and its time (the "[Signed]" section, see
// autoupdate/SignedInfo.h): written only into an INFO file that is signed.
struct SignedStamp {
    std::string product;                // Product: lower-case hex SHA-256 of the descrambled update token
    int64_t publishedUtc = 0;           // Published: seconds since 1970 (UTC)
    std::optional<int64_t> expiresUtc;  // Expires: nothing to leave it out
};

// A patch that rebuilds the new setup from an earlier one, as "[NewSetup]" publishes it with the
// number of its place in `Publication::deltas` (from 1).
struct DeltaPatch {
    std::string fileName;    // DeltaFile<n>: a bare file name fetched from the update folder
    uint64_t size = 0;       // SizeOfDeltaFile<n>
    std::string sha256;      // SHA256OfDeltaFile<n>: the patch's digest
    std::string baseSha256;  // SHA256OfDeltaBase<n>: the digest of the setup it applies to
};

// One publication: a new setup, or (with `inform`) an inform page.
struct Publication {
    std::string folderUrl;      // DownloadURL_UPDATE: the folder holding the update or inform file
    std::string fileName;       // NameOfUpdateFile (update only): a bare file name
    uint64_t fileSize = 0;      // SizeOfUpdateFile (update only)
    std::string sha256;         // SHA256OfUpdateFile (update only): the setup's digest, empty to leave it out
    int32_t versionNew = 0;     // VersionNew: at least 1
    int32_t stamp = 0;          // Stamp: a new stamp makes the agent offer the publication again
    std::string validVersions;  // ValidVersions: comma-separated decimal versions, empty for all
    std::string programName;    // ProgramName: replaces PROG_NAME in the agent's update texts
    // RolloutPercent: offered at automatic checks to this share of the installations only (0 to
    // 100; raise it with the same stamp to reach more). Nothing: the key is left out (everyone).
    std::optional<int32_t> rolloutPercent;
    // ProbeSpreadSeconds: the spread of the agents' first checks recommended to the setup engine,
    // which copies it to the .original file (1 to 86400). Nothing: the key is left out.
    std::optional<int64_t> probeSpreadSeconds;
    // ReportURL: where the agents send their outcome reports (an http:// or https:// address).
    std::string reportUrl;

    // The flags of the update step.
    bool confirmDownload = false;
    bool confirmDownloadForce = false;
    bool confirmInstall = false;
    bool confirmInstallForce = false;
    bool background = false;
    bool restart = false;
    bool informFinish = false;
    bool removeStartUpShortcut = false;
    bool removeCheckShortcut = false;
    ShutDownMethod shutDown = ShutDownMethod::None;
    std::string runningProcess;  // RunningProcess: the product's executable, path macros allowed
    // Patches for installations that kept an earlier setup (update only, at most
    // MaxPublishedPatches, and only beside `sha256`: the agent proves a rebuilt setup by it).
    std::vector<DeltaPatch> deltas;

    std::optional<InformPublication> inform;
    std::optional<SignedStamp> signedStamp;
};

// Why `value` would not come back unchanged from a private-profile read, or empty when it would:
// a line end or NUL would end the line, blanks around it are dropped, and a pair of quotes
// around it is removed.
std::string InfoValueProblem(std::string_view value);

// `list` ("3, 4,5") as the agent compares it: every item a decimal version from 1 to 2147483647
// in its plain form, joined by "," ("3,4,5"). Throws BuildError naming --valid-versions.
std::string NormaliseValidVersions(const std::string& list);

// The rules that tie settings of a publication together. The command line checks them as it reads
// its options, before any file is read; BuildInfoFile checks them again for every publication.
// Each throws BuildError naming the options.
//
// Every version of `validVersions` (as NormaliseValidVersions gives it) is below `versionNew`: an
// installed version that is not is never offered the publication.
void CheckValidVersionsBelow(const std::string& validVersions, int32_t versionNew);
// A restart needs the program to start again.
void CheckRestartHasProgram(bool restart, bool hasProgram);
// A shut-down needs the program to end; `method` names it as the message shows it.
void CheckShutDownHasProgram(ShutDownMethod shutDown, const std::string& method, bool hasProgram);

// The INFO file of `publication`. Throws BuildError for a value the agent would read otherwise or
// not at all, and for settings that contradict each other (an inform publication with settings of
// the update step, a restart without a program, a valid version the new one does not exceed,
// patches without the setup's digest, more of them than the agent reads, or two for one base).
// With `signedStamp` the "[Signed]" section ends the file.
std::string BuildInfoFile(const Publication& publication);

// An inform page as the agent downloads it: "Inform|" + `token` scrambled as in a container +
// "|||" + `body`; with `scrambled` the whole text in its "Scrambled=01" form (a random key
// character, each byte XOR a value of its position and the key). The token must not be empty
// (an empty update token never matches the agent's) nor hold "|".
std::string BuildInformPage(const std::string& body, const std::string& token, bool scrambled);

}  // namespace builder
