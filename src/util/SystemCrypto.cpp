/*
 * Binds the CNG entry points from bcrypt.dll once and wraps each handle it opens in an owner whose
 * traits call the matching release function. Each opener checks that the release function for its
 * handle was bound before it opens anything. When an entry point is missing or a call returns a
 * nonzero status, callers get an empty owner.
 */
#include "util/SystemCrypto.h"

#include "util/SystemLibrary.h"

namespace {

constexpr ULONG UseSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

template <class Function>
void Bind(Function& target, const char* name)
{
    // Callers test each bound pointer for null before they use it.
    target = ProcAddressAs<Function>(LoadProc("bcrypt.dll", name));
}

}  // namespace

const SystemCryptoApi& SystemCrypto()
{
    // Bound once; the library stays loaded for the run, as the other late-bound system libraries do.
    static const SystemCryptoApi bound = [] {
        SystemCryptoApi api;
        Bind(api.openProvider, "BCryptOpenAlgorithmProvider");
        Bind(api.closeProvider, "BCryptCloseAlgorithmProvider");
        Bind(api.createHash, "BCryptCreateHash");
        Bind(api.hashData, "BCryptHashData");
        Bind(api.finishHash, "BCryptFinishHash");
        Bind(api.destroyHash, "BCryptDestroyHash");
        Bind(api.importKeyPair, "BCryptImportKeyPair");
        Bind(api.verifySignature, "BCryptVerifySignature");
        Bind(api.destroyKey, "BCryptDestroyKey");
        Bind(api.genRandom, "BCryptGenRandom");
        return api;
    }();
    return bound;
}

UniqueCngAlgorithm OpenCngAlgorithm(LPCWSTR id)
{
    const SystemCryptoApi& api = SystemCrypto();
    // Nothing opens that could not be closed again.
    void* algorithm = nullptr;
    if (!api.openProvider || !api.closeProvider || api.openProvider(&algorithm, id, nullptr, 0) != 0)
        return UniqueCngAlgorithm();
    return UniqueCngAlgorithm(algorithm);
}

UniqueCngHash CreateCngHash(const UniqueCngAlgorithm& algorithm)
{
    const SystemCryptoApi& api = SystemCrypto();
    void* hash = nullptr;
    // hashData and finishHash are checked too, so a returned hash object can be fed and finished
    // as well as destroyed.
    if (!algorithm || !api.createHash || !api.hashData || !api.finishHash || !api.destroyHash ||
        api.createHash(algorithm.Get(), &hash, nullptr, 0, nullptr, 0, 0) != 0)
        return UniqueCngHash();
    return UniqueCngHash(hash);
}

UniqueCngKey ImportCngPublicKey(const UniqueCngAlgorithm& algorithm, LPCWSTR blobType, const uint8_t* blob, size_t size)
{
    const SystemCryptoApi& api = SystemCrypto();
    void* key = nullptr;
    // verifySignature is required alongside destroyKey, so a returned key can be both used for
    // verification and released.
    if (!algorithm || !api.importKeyPair || !api.verifySignature || !api.destroyKey ||
        api.importKeyPair(algorithm.Get(), nullptr, blobType, &key, const_cast<PUCHAR>(blob), static_cast<ULONG>(size),
                          0) != 0)
        return UniqueCngKey();
    return UniqueCngKey(key);
}

bool CngRandom(void* buffer, ULONG size)
{
    const SystemCryptoApi& api = SystemCrypto();
    // With a null algorithm and the system-preferred flag, the draw comes from the default
    // generator; a missing entry point or a nonzero status gives false.
    return api.genRandom && api.genRandom(nullptr, static_cast<PUCHAR>(buffer), size, UseSystemPreferredRng) == 0;
}
