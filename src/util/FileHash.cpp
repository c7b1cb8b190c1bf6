/*
 * Computes SHA-256 digests through the system's CNG hashing, over bytes in memory or over an open
 * file read from its first byte. Sha256Stream owns the algorithm provider and the hash object made
 * from it. Add feeds it bytes, and once a step fails the failure sticks, so Finish gives an empty
 * text. FileSha256 opens a path and passes the handle to HandleSha256, which rewinds and feeds
 * 65536-byte reads to a stream.
 */
#include <windows.h>

#include "util/FileHash.h"

#include <array>
#include <vector>

#include "util/Handles.h"
#include "util/HashText.h"
#include "util/SystemCrypto.h"

Sha256Stream::Sha256Stream() : algorithm_(OpenCngAlgorithm(L"SHA256")), hash_(CreateCngHash(algorithm_)) {}

bool Sha256Stream::Add(const void* data, size_t size)
{
    // Fed in blocks, so that no length needs more than the 32 bits the system takes.
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (!failed_ && size > 0) {
        const ULONG block = size > 65536 ? 65536 : static_cast<ULONG>(size);
        failed_ = !hash_ || SystemCrypto().hashData(hash_.Get(), const_cast<PUCHAR>(bytes), block, 0) != 0;
        bytes += block;
        size -= block;
    }
    // With no hash object this is false even for zero bytes, because the loop never runs to set
    // failed_.
    return !failed_ && hash_;
}

std::string Sha256Stream::Finish()
{
    std::array<uint8_t, Sha256Bytes> digest{};
    if (failed_ || !hash_ ||
        SystemCrypto().finishHash(hash_.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
        return std::string();
    return HexDigits(digest.data(), digest.size());
}

std::string FileSha256(const std::string& path)
{
    // Sharing write and delete lets the open succeed while another handle, such as a HeldFile
    // holder, has the file open for writing or deleting.
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file ? HandleSha256(file.Get()) : std::string();
}

std::string HandleSha256(void* file)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return std::string();
    Sha256Stream hash;
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD read = 0;
        // A read failing partway gives an empty text, never the digest of a prefix.
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return std::string();
        if (read == 0)
            break;
        if (!hash.Add(buffer.data(), read))
            return std::string();
    }
    return hash.Finish();
}

std::string TextSha256(const std::string& data)
{
    Sha256Stream hash;
    // An empty text still yields a digest, that of zero bytes, as long as the hash object exists.
    return hash.Add(data.data(), data.size()) ? hash.Finish() : std::string();
}
