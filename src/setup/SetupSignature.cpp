/*
 * Admits or refuses the setup on its publisher's signature. The check is skipped when there is no
 * download key or when a SHA-256 is pinned; otherwise the ".sig" beside the address or the local
 * file is verified against the setup's SHA-256.
 */
#include "setup/SetupSignature.h"

#include "inet/SignatureFetch.h"
#include "pack/PackX.h"
#include "util/FileHash.h"
#include "util/PublisherSignature.h"
#include "util/UDebug.h"
#include "util/Utils.h"

std::string SetupSignatureRefusal(const TGFileInfo& own, const std::string& setupFile, bool downloaded,
                                  const std::string& address)
{
    if (own.DownloadKeys().empty() || !own.DownloadSha256().empty())
        return std::string();
    const std::string source = (downloaded ? address : setupFile) + ".sig";
    std::string problem;
    const std::string signature = FetchSignatureFile(source, !downloaded, problem);
    if (problem.empty()) {
        const SignatureVerdict verdict = VerifyPublisherSignature(own.DownloadKeys(), FileSha256(setupFile), signature);
        if (verdict.Verified()) {
            TracePid(" Setup signature verified by publisher key " + IntToStr(verdict.key + 1));
            return std::string();
        }
        // A failed verification gives its reason and the signature's source; a failed fetch keeps
        // the fetch's own problem text.
        problem = verdict.reason + ": " + source;
    }
    return "Bad Setup Signature! " + problem;
}
