#pragma once
// The system's cryptography (CNG, "bcrypt.dll"), bound once from the system folder on first use
// and kept for the run, with an owner for each of its handles: providers, hash objects and keys
// are released on every path. Where the library or one of its entry points is missing, nothing
// opens, and the callers refuse what they would have had to check.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "util/Handles.h"

// The CNG entry points, typed as bcrypt.h declares them (NTSTATUS is a LONG; 0 is success).
struct SystemCryptoApi {
    LONG(WINAPI* openProvider)(void** algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags) = nullptr;
    LONG(WINAPI* closeProvider)(void* algorithm, ULONG flags) = nullptr;
    LONG(WINAPI* createHash)(void* algorithm, void** hash, PUCHAR object, ULONG objectLength, PUCHAR secret,
                             ULONG secretLength, ULONG flags) = nullptr;
    LONG(WINAPI* hashData)(void* hash, PUCHAR input, ULONG inputLength, ULONG flags) = nullptr;
    LONG(WINAPI* finishHash)(void* hash, PUCHAR output, ULONG outputLength, ULONG flags) = nullptr;
    LONG(WINAPI* destroyHash)(void* hash) = nullptr;
    LONG(WINAPI* importKeyPair)(void* algorithm, void* importKey, LPCWSTR blobType, void** key, PUCHAR input,
                                ULONG inputLength, ULONG flags) = nullptr;
    LONG(WINAPI* verifySignature)(void* key, void* paddingInfo, PUCHAR hash, ULONG hashLength, PUCHAR signature,
                                  ULONG signatureLength, ULONG flags) = nullptr;
    LONG(WINAPI* destroyKey)(void* key) = nullptr;
    LONG(WINAPI* genRandom)(void* algorithm, PUCHAR buffer, ULONG length, ULONG flags) = nullptr;
};
const SystemCryptoApi& SystemCrypto();

struct CngAlgorithmTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { SystemCrypto().closeProvider(h, 0); }
};
struct CngHashTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { SystemCrypto().destroyHash(h); }
};
struct CngKeyTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { SystemCrypto().destroyKey(h); }
};
using UniqueCngAlgorithm = UniqueHandle<CngAlgorithmTraits>;
using UniqueCngHash = UniqueHandle<CngHashTraits>;
using UniqueCngKey = UniqueHandle<CngKeyTraits>;

// The provider of the algorithm `id` (L"SHA256", L"ECDSA_P256"); none when the system lacks it.
UniqueCngAlgorithm OpenCngAlgorithm(LPCWSTR id);
// A hash object of the provider; none when it cannot be made.
UniqueCngHash CreateCngHash(const UniqueCngAlgorithm& algorithm);
// A public key of the provider from a blob of type `blobType` (L"ECCPUBLICBLOB"); none when refused.
UniqueCngKey ImportCngPublicKey(const UniqueCngAlgorithm& algorithm, LPCWSTR blobType, const uint8_t* blob,
                                size_t size);
// Fills `buffer` from the system's preferred random generator; false when it cannot.
bool CngRandom(void* buffer, ULONG size);
