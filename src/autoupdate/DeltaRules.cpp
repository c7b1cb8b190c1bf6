/*
 * Reads the numbered patch entries of a publication through a key reader and picks the one made
 * for the base on disk. PublishedPatches keeps only entries whose size and digests can be checked,
 * and ChoosePatch returns the first of them whose base digest matches, or a reason for taking
 * none.
 */
#include "autoupdate/DeltaRules.h"

#include "util/HashText.h"
#include "util/Utils.h"

std::vector<PublishedPatch> PublishedPatches(const std::function<std::string(const std::string&)>& value)
{
    std::vector<PublishedPatch> patches;
    for (int n = 1; n <= MaxPublishedPatches; ++n) {
        const std::string number = IntToStr(n);
        PublishedPatch patch;
        patch.number = n;
        patch.file = Trim(value("DeltaFile" + number));
        // Numbering stops at the first empty DeltaFile: with 1, 2 and 4 published, entry 4 is
        // never read.
        if (patch.file.empty())
            break;
        const std::string size = Trim(value("SizeOfDeltaFile" + number));
        int64_t parsed = 0;
        // The digit check refuses a sign such as "+5" or "-5", and parsed > 0 refuses "0".
        const bool sizeOk = !size.empty() && size.find_first_not_of("0123456789") == std::string::npos &&
                            TryParseInt64(size, parsed) && parsed > 0;
        patch.sha256 = PublishedSha256(value("SHA256OfDeltaFile" + number));
        patch.baseSha256 = PublishedSha256(value("SHA256OfDeltaBase" + number));
        // A bad entry is skipped, and the later numbers are still read.
        if (!sizeOk || patch.sha256.size() != 64 || patch.baseSha256.size() != 64)
            continue;
        patch.size = static_cast<uint64_t>(parsed);
        patches.push_back(patch);
    }
    return patches;
}

std::string AgentBaseFileName(const std::string& agentExe)
{
    return agentExe + ".base";
}

DeltaChoice ChoosePatch(const std::vector<PublishedPatch>& patches, const std::string& updateSha256,
                        const std::string& baseSha256)
{
    DeltaChoice choice;
    if (patches.empty())
        return choice;
    if (PublishedSha256(updateSha256).size() != 64) {
        choice.reason = "no valid SHA256OfUpdateFile published";
        return choice;
    }
    if (baseSha256.empty()) {
        choice.reason = "no base on disk";
        return choice;
    }
    for (const PublishedPatch& patch : patches) {
        if (patch.baseSha256 == baseSha256) {
            // The pointer is into the caller's vector, so that vector must outlive the choice.
            choice.patch = &patch;
            return choice;
        }
    }
    choice.reason = "no patch for the base on disk";
    return choice;
}
