/*
 * Reads a detached signature into memory, either from a file path or by an HTTP download into
 * memory, and never keeps more than SignatureFileLimit bytes. On any failure it returns an empty
 * string and puts the reason in `problem`, which is cleared first; on success `problem` stays
 * empty.
 */
#include <windows.h>

#include "inet/SignatureFetch.h"

#include "inet/CommUtils.h"
#include "inet/InetHTTP.h"
#include "util/Files.h"
#include "util/SignatureText.h"
#include "util/Utils.h"

std::string FetchSignatureFile(const std::string& path, bool fromFolder, std::string& problem)
{
    problem.clear();
    std::string signature;
    if (fromFolder) {
        // A path that does not exist gets the size -1, so it is reported as missing rather than
        // read.
        const int64_t size = FileExists(path) ? FileSizeByName(path) : -1;
        if (size < 0)
            problem = "signature missing: " + path;
        else if (static_cast<uint64_t>(size) > SignatureFileLimit)
            problem = "signature file larger than " + IntToStr(static_cast<int64_t>(SignatureFileLimit)) +
                      " bytes: " + path;
        else
            signature = ReadFilePart(path, 0, 0);
        return signature;
    }
    std::string error;
    // The empty local name makes the download deliver the body in memory, and the limit makes an
    // oversized body fail instead of filling memory.
    HTTP_DownloadFile_Incremental(nullptr, path, "", error, nullptr, signature, SignatureFileLimit);
    // A missing signature usually arrives as the server's "404" page.
    if (error.empty() && IsErrorPageText(signature))
        error = "signature missing: " + ErrorPageText("", signature, path, "", false);
    if (!error.empty()) {
        problem = error;
        signature.clear();
    }
    return signature;
}
