#include <windows.h>

#include "util/FileHash.h"

#include <array>
#include <vector>

#include "util/Handles.h"
#include "util/HashText.h"
#include "util/SystemCrypto.h"

namespace {

// One SHA-256 computation: the provider and the hash object are released on every path.
class Sha256 {
public:
    Sha256() : algorithm_(OpenCngAlgorithm(L"SHA256")), hash_(CreateCngHash(algorithm_)) {}

    bool Add(const void* data, DWORD length)
    {
        return hash_ &&
               SystemCrypto().hashData(hash_.Get(), static_cast<PUCHAR>(const_cast<void*>(data)), length, 0) == 0;
    }

    // The digits, or empty when any step failed.
    std::string Finish()
    {
        std::array<uint8_t, Sha256Bytes> digest{};
        if (!hash_ ||
            SystemCrypto().finishHash(hash_.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
            return std::string();
        return HexDigits(digest.data(), digest.size());
    }

private:
    UniqueCngAlgorithm algorithm_;  // declared first: the hash object goes before its provider
    UniqueCngHash hash_;
};

}  // namespace

std::string FileSha256(const std::string& path)
{
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file ? HandleSha256(file.Get()) : std::string();
}

std::string HandleSha256(void* file)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return std::string();
    Sha256 hash;
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD read = 0;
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
    Sha256 hash;
    // Fed in blocks, so that no length needs more than the 32 bits the system takes.
    for (size_t done = 0; done < data.size();) {
        const size_t block = data.size() - done < 65536 ? data.size() - done : 65536;
        if (!hash.Add(data.data() + done, static_cast<DWORD>(block)))
            return std::string();
        done += block;
    }
    return hash.Finish();
}
