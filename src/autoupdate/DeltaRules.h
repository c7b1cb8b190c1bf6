#pragma once
// The patches an INFO file publishes beside its full setup, and the choice among them. A patch
// rebuilds the new setup from the setup the agent kept after its last successful update (the
// base), so the choice goes by the base's digest; a publication without the full setup's digest
// offers no patch at all, since nothing could then prove the rebuilt setup right.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Patches named "DeltaFile1" to "DeltaFile8", counted from 1 to the first missing number.
constexpr int MaxPublishedPatches = 8;

struct PublishedPatch {
    int number = 0;          // n of "DeltaFile<n>"
    std::string file;        // "DeltaFile<n>": the patch's file name at "DownloadURL_UPDATE"
    uint64_t size = 0;       // "SizeOfDeltaFile<n>": its exact size in bytes
    std::string sha256;      // "SHA256OfDeltaFile<n>": its digest (lower case)
    std::string baseSha256;  // "SHA256OfDeltaBase<n>": the digest of the setup it applies to
};

// The patches of the "[NewSetup]" section, `value` reading one of its keys (empty when missing).
// An entry whose size is not a positive decimal number or whose digests are not 64 hexadecimal
// digits is passed over: it could never be checked.
std::vector<PublishedPatch> PublishedPatches(const std::function<std::string(const std::string&)>& value);

// The file name of the agent's base beside it: the agent's file name + ".base".
std::string AgentBaseFileName(const std::string& agentExe);

// What the agent does about a publication's patches.
struct DeltaChoice {
    const PublishedPatch* patch = nullptr;  // the patch to use; none: download the full setup
    std::string reason;                     // why none, for the log; empty when nothing was published
};
// `updateSha256` is the published "SHA256OfUpdateFile" (raw text), `baseSha256` the digest of the
// base on disk (empty when there is none or it could not be read).
DeltaChoice ChoosePatch(const std::vector<PublishedPatch>& patches, const std::string& updateSha256,
                        const std::string& baseSha256);
