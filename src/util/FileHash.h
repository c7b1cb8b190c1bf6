#pragma once
// SHA-256 of a file through the system's own cryptography (CNG, "bcrypt.dll", bound on first use
// from the system folder). Where the library is missing, no hash can be computed, and a file with
// a published hash is then refused rather than trusted.
#include <cstddef>
#include <string>

#include "util/SystemCrypto.h"

// One SHA-256 computed from pieces as they pass (a file being written, say): the provider and the
// hash object are released on every path.
class Sha256Stream {
public:
    Sha256Stream();
    // False once a piece could not be added (the digest is then empty).
    bool Add(const void* data, size_t size);
    // The digits, or empty when any step failed.
    std::string Finish();

private:
    UniqueCngAlgorithm algorithm_;  // declared first: the hash object goes before its provider
    UniqueCngHash hash_;
    bool failed_ = false;
};

// The file's SHA-256 as 64 lower-case hexadecimal digits; empty when the file cannot be read or
// the system cannot hash.
std::string FileSha256(const std::string& path);
// The same of an open file (read access), from its first byte to its end, whatever its position;
// the position is left at the end.
std::string HandleSha256(void* file);  // a HANDLE

// The SHA-256 of bytes in memory, in the same form.
std::string TextSha256(const std::string& data);
