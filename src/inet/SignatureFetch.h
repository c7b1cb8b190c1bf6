#pragma once
// Fetching a publisher's detached signature (the signed file's name + ".sig") from where the
// signed file came from: a local or network folder, or an HTTP folder.
#include <string>

// The bytes of the signature file `path` (a local or network path when `fromFolder`, else an
// address), never more than SignatureFileLimit; empty, with `problem` saying why, when nothing
// usable arrived (missing, a server's error page, too large, a failed transfer).
std::string FetchSignatureFile(const std::string& path, bool fromFolder, std::string& problem);
