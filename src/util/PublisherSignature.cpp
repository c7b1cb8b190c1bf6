#include <windows.h>

#include "util/PublisherSignature.h"

#include <array>

#include "util/HashText.h"
#include "util/SignatureText.h"
#include "util/SystemLibrary.h"

namespace {

// The CNG entry points, typed as bcrypt.h declares them (NTSTATUS is a LONG; 0 is success).
using OpenProvider = LONG(WINAPI*)(void** algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags);
using CloseProvider = LONG(WINAPI*)(void* algorithm, ULONG flags);
using ImportKeyPair = LONG(WINAPI*)(void* algorithm, void* importKey, LPCWSTR blobType, void** key, PUCHAR input,
                                    ULONG inputLength, ULONG flags);
using VerifySignature = LONG(WINAPI*)(void* key, void* paddingInfo, PUCHAR hash, ULONG hashLength, PUCHAR signature,
                                      ULONG signatureLength, ULONG flags);
using DestroyKey = LONG(WINAPI*)(void* key);

// BCRYPT_ECDSA_PUBLIC_P256_MAGIC ("ECS1" read as a little-endian number).
constexpr uint32_t EcdsaPublicP256Magic = 0x31534345;

struct EcdsaApi {
    OpenProvider open = nullptr;
    CloseProvider close = nullptr;
    ImportKeyPair import = nullptr;
    VerifySignature verify = nullptr;
    DestroyKey destroy = nullptr;
    bool Usable() const { return open && close && import && verify && destroy; }
};

// Bound once; the library stays loaded for the run.
const EcdsaApi& Api()
{
    static const EcdsaApi bound = [] {
        EcdsaApi a;
        a.open = ProcAddressAs<OpenProvider>(LoadProc("bcrypt.dll", "BCryptOpenAlgorithmProvider"));
        a.close = ProcAddressAs<CloseProvider>(LoadProc("bcrypt.dll", "BCryptCloseAlgorithmProvider"));
        a.import = ProcAddressAs<ImportKeyPair>(LoadProc("bcrypt.dll", "BCryptImportKeyPair"));
        a.verify = ProcAddressAs<VerifySignature>(LoadProc("bcrypt.dll", "BCryptVerifySignature"));
        a.destroy = ProcAddressAs<DestroyKey>(LoadProc("bcrypt.dll", "BCryptDestroyKey"));
        return a;
    }();
    return bound;
}

// The ECDSA P-256 provider, closed on every path.
class EcdsaProvider {
public:
    EcdsaProvider()
    {
        if (Api().Usable() && Api().open(&algorithm_, L"ECDSA_P256", nullptr, 0) != 0)
            algorithm_ = nullptr;
    }
    ~EcdsaProvider()
    {
        if (algorithm_)
            Api().close(algorithm_, 0);
    }
    EcdsaProvider(const EcdsaProvider&) = delete;
    EcdsaProvider& operator=(const EcdsaProvider&) = delete;
    void* Get() const { return algorithm_; }

private:
    void* algorithm_ = nullptr;
};

// One imported public key, destroyed on every path.
class EcdsaKey {
public:
    EcdsaKey(void* algorithm, const PublicPoint& point)
    {
        // BCRYPT_ECCKEY_BLOB: the magic and the coordinate length as little-endian 32-bit
        // numbers, then X and Y.
        std::array<uint8_t, 8 + 2 * P256CoordinateBytes> blob{};
        const uint32_t header[2] = {EcdsaPublicP256Magic, static_cast<uint32_t>(P256CoordinateBytes)};
        for (size_t field = 0; field < 2; ++field)
            for (size_t byte = 0; byte < 4; ++byte)
                blob[field * 4 + byte] = static_cast<uint8_t>(header[field] >> (8 * byte));
        for (size_t i = 1; i < point.size(); ++i)
            blob[8 + i - 1] = point[i];
        if (Api().import(algorithm, nullptr, L"ECCPUBLICBLOB", &key_, blob.data(), static_cast<ULONG>(blob.size()),
                         0) != 0)
            key_ = nullptr;
    }
    ~EcdsaKey()
    {
        if (key_)
            Api().destroy(key_);
    }
    EcdsaKey(const EcdsaKey&) = delete;
    EcdsaKey& operator=(const EcdsaKey&) = delete;
    void* Get() const { return key_; }

private:
    void* key_ = nullptr;
};

}  // namespace

SignatureVerdict VerifyPublisherSignature(std::string_view keysText, const std::string& sha256,
                                          std::string_view signature)
{
    SignatureVerdict verdict;
    const PublisherKeys keys = ReadPublisherKeys(keysText);
    RawSignature rs{};
    verdict.reason = SignatureInputRefusal(keys, signature, rs);
    if (!verdict.reason.empty())
        return verdict;
    std::array<uint8_t, Sha256Bytes> digest{};
    if (!BytesFromHex(sha256, digest.data(), digest.size())) {
        verdict.reason = "cannot compute the SHA-256 of the signed file";
        return verdict;
    }
    const EcdsaProvider provider;
    if (!provider.Get()) {
        verdict.reason = "the system cannot verify ECDSA P-256 signatures";
        return verdict;
    }
    verdict.reason = SignatureNoMatchText;
    for (size_t i = 0; i < keys.points.size(); ++i) {
        const EcdsaKey key(provider.Get(), keys.points[i]);
        if (key.Get() && Api().verify(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), rs.data(),
                                      static_cast<ULONG>(rs.size()), 0) == 0) {
            verdict.key = static_cast<int>(i);
            verdict.reason.clear();
            return verdict;
        }
    }
    return verdict;
}
