#pragma once
// The SHA-256 of a file the builder publishes or pins, by the platform's own cryptography
// (OpenSSL's libcrypto on Linux, CNG on Windows): the agent and the web installer compute the same
// digest of what they download and refuse a file whose digest differs. Also the one loop that
// streams a file into a digest, for the digests here and for signing.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace builder {

// 64 lower-case hexadecimal digits. Throws BuildError when the file cannot be read.
std::string FileSha256(const std::filesystem::path& file);
// The same of bytes in memory (the update token a signed INFO file is bound to).
std::string BytesSha256(const std::string& bytes);

// A file fed to a digest piece by piece, so that a large setup is never held in memory whole. It
// is opened when made, so that a file that cannot be opened is refused before a digest is set
// up. `purpose` ends the refusals ("to compute its SHA-256": "cannot open 'F' to compute its
// SHA-256").
class DigestInput {
public:
    DigestInput(const std::filesystem::path& file, std::string purpose);

    // Hands every piece of the file to `update`, which returns false when the digest fails; throws
    // BuildError `failure` then, and BuildError when the file cannot be read to its end.
    void FeedTo(const std::function<bool(const char* data, size_t size)>& update, const std::string& failure);

private:
    std::filesystem::path file_;
    std::string purpose_;
    std::ifstream in_;
};

}  // namespace builder
