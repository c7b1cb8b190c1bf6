/*
 * Computes SHA-256 digests of files and of bytes in memory, always failing with BuildError rather
 * than returning an empty digest. On Windows both functions hand the work to the util hashing
 * functions and treat an empty result as failure. Elsewhere they use OpenSSL's EVP interface, and
 * a file is streamed through DigestInput, which opens it on construction so that FeedTo reads an
 * already opened stream.
 */
#include "builder/FileDigest.h"

#include <utility>
#include <vector>

#include "builder/BuildError.h"

#ifdef _WIN32
#include "util/FileHash.h"
#else
#include <openssl/evp.h>

#include <memory>

#include "util/HashText.h"
#endif

namespace builder {

DigestInput::DigestInput(const std::filesystem::path& file, std::string purpose)
    : file_(file), purpose_(std::move(purpose)), in_(file, std::ios::binary)
{
    if (!in_)
        throw BuildError("cannot open " + PathText(file_) + " " + purpose_);
}

void DigestInput::FeedTo(const std::function<bool(const char* data, size_t size)>& update, const std::string& failure)
{
    // One 64 KiB buffer is reused for every piece of the file.
    std::vector<char> buffer(1 << 16);
    while (in_) {
        in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets the fail and end flags, but gcount still reports
        // its bytes, so they are fed before the loop ends.
        const auto got = static_cast<size_t>(in_.gcount());
        if (got > 0 && !update(buffer.data(), got))
            throw BuildError(failure);
    }
    // A normal end of file sets only eof and fail; bad marks a real read error.
    if (in_.bad())
        throw BuildError("cannot read " + PathText(file_) + " " + purpose_);
}

#ifdef _WIN32

std::string FileSha256(const std::filesystem::path& file)
{
    // The stub's own hashing, so both sides agree by construction.
    const std::string digest = ::FileSha256(file.string());
    if (digest.empty())
        throw BuildError("cannot compute the SHA-256 of " + PathText(file));
    return digest;
}

std::string BytesSha256(const std::string& bytes)
{
    const std::string digest = ::TextSha256(bytes);
    if (digest.empty())
        throw BuildError("SHA-256 is not available");
    return digest;
}

#else

std::string FileSha256(const std::filesystem::path& file)
{
    DigestInput input(file, "to compute its SHA-256");
    // The deleter frees the context on every exit, including a BuildError thrown from FeedTo.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw BuildError("SHA-256 is not available");
    input.FeedTo([&context](const char* data, size_t size) { return EVP_DigestUpdate(context.get(), data, size) == 1; },
                 "SHA-256 of " + PathText(file) + " failed");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length check ensures HexDigits gets exactly a SHA-256 digest.
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != Sha256Bytes)
        throw BuildError("SHA-256 of " + PathText(file) + " failed");
    return HexDigits(digest, length);
}

std::string BytesSha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The bytes are already in memory, so the single-call digest is used without a context.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != Sha256Bytes)
        throw BuildError("SHA-256 is not available");
    return HexDigits(digest, length);
}

#endif

}  // namespace builder
