/*
 * Checks the INFO file against a publisher signature fetched from the same place, then judges its
 * signed section for product and freshness. A signature that passes both checks is kept beside the
 * local INFO file, so that LocalInfoTrusted can verify later reads of the file. An agent with no
 * update keys passes every check. CheckInfoSignature deletes the local signature before doing
 * anything else, so any failure leaves the local INFO file untrusted until a later check passes.
 */
#include <windows.h>

#include "autoupdate/InfoSignature.h"

#include "autoupdate/SignedInfo.h"
#include "autoupdate/StubGlob.h"
#include "inet/CommUtils.h"
#include "inet/SignatureFetch.h"
#include "pack/OwnContainer.h"
#include "pack/PackX.h"
#include "ui/StubFace.h"
#include "util/FileHash.h"
#include "util/Files.h"
#include "util/PublisherSignature.h"
#include "util/SignatureText.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

std::string LocalSignaturePath()
{
    return InfoFilePath() + ".sig";
}

// The verified `content` must be this product's INFO file and current: the refusal's error text,
// or empty (and its "Published" kept as the latest accepted).
std::string FreshnessRefusal(const std::string& content)
{
    SignedInfoInputs in;
    // The product that the signed section must name is given as the SHA-256 of the agent's update
    // token text.
    in.product = TextSha256(OwnFileInfo().UpdateToken(true));
    in.latestPublished = InfoPublishedLatest();
    in.nowUtc = UtcSecondsNow();  // "Published" and "Expires" are UTC: no time zone moves them
    const SignedInfoVerdict verdict = JudgeSignedInfo(content, in);
    if (!verdict.Accepted())
        return verdict.ErrorText();
    // The accepted "Published" becomes the lower bound for later checks, so an older signed file
    // can't be replayed. It is written only when it changed.
    if (verdict.published != in.latestPublished)
        WriteInfoPublishedLatest(verdict.published);
    return std::string();
}

}  // namespace

bool AgentHasPublisherKey()
{
    return !OwnFileInfo().UpdateKeys().empty();
}

std::string CheckInfoSignature(const std::string& folder, const std::string& name, bool fromFolder,
                               const std::string& content)
{
    if (!AgentHasPublisherKey())
        return std::string();
    // Removed first: every return except full success leaves no signature, and LocalInfoTrusted
    // then refuses the local file.
    DeleteFileA(LocalSignaturePath().c_str());
    const std::string source = fromFolder ? folder + "\\" + name + ".sig" : FileAddress(folder, name + ".sig");
    std::string problem;
    // A non-empty `problem` means the signature could not be fetched, and verification is skipped.
    const std::string signature = FetchSignatureFile(source, fromFolder, problem);
    if (problem.empty()) {
        const SignatureVerdict verdict =
            VerifyPublisherSignature(OwnFileInfo().UpdateKeys(), TextSha256(content), signature);
        if (!verdict.Verified()) {
            problem = verdict.reason + ": " + source;
        } else {
            // Key indexes start at zero and are logged starting at one.
            LogLine("INFO file signature verified by publisher key " + IntToStr(verdict.key + 1));
            // A signature says only that the key signed these bytes once: what they were
            // signed for, and when, is judged before any of it is used.
            const std::string refusal = FreshnessRefusal(content);
            if (!refusal.empty()) {
                LogLine("ERROR: " + refusal);
                // A freshness refusal is returned as it is, without the "Bad INFO File Signature!"
                // prefix.
                return refusal;
            }
            WriteTextFile(LocalSignaturePath(), signature, 0, false);
        }
    }
    if (problem.empty())
        return std::string();
    const std::string error = "Bad INFO File Signature! " + problem;
    LogLine("ERROR: " + error);
    return error;
}

bool LocalInfoTrusted()
{
    if (!AgentHasPublisherKey())
        return true;
    const int64_t size = FileSizeByName(LocalSignaturePath());
    // An empty or oversized signature is refused before it is read.
    if (size <= 0 || static_cast<uint64_t>(size) > SignatureFileLimit)
        return false;
    // Re-verifies against the current bytes of the local file, so any change after the check fails
    // here. Freshness is not judged again.
    return VerifyPublisherSignature(OwnFileInfo().UpdateKeys(), FileSha256(InfoFilePath()),
                                    ReadFilePart(LocalSignaturePath(), 0, 0))
        .Verified();
}

std::string UnpinnedFileRefusal(const std::string& publishedSha256)
{
    // A digest made only of whitespace counts as missing.
    if (!AgentHasPublisherKey() || !Trim(publishedSha256).empty())
        return std::string();
    return "Bad SHA-256 Hash! The signed INFO file names no SHA-256 of this file.";
}
