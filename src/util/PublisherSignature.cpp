/*
 * Checks a publisher's signature on a file's SHA-256 with the system's ECDSA P-256. Keys are read
 * from text, and SignatureInputRefusal may refuse the input or fill the raw signature. The
 * hexadecimal digest is turned into bytes. Each public point is then imported as a key blob and
 * tried in list order, and the first key that verifies is the one recorded.
 */
#include <windows.h>

#include "util/PublisherSignature.h"

#include <array>

#include "util/HashText.h"
#include "util/SignatureText.h"
#include "util/SystemCrypto.h"

namespace {

// BCRYPT_ECDSA_PUBLIC_P256_MAGIC ("ECS1" read as a little-endian number).
constexpr uint32_t EcdsaPublicP256Magic = 0x31534345;

// The BCRYPT_ECCKEY_BLOB of a public point: the magic and the coordinate length as little-endian
// 32-bit numbers, then X and Y.
std::array<uint8_t, 8 + 2 * P256CoordinateBytes> PublicKeyBlob(const PublicPoint& point)
{
    std::array<uint8_t, 8 + 2 * P256CoordinateBytes> blob{};
    const uint32_t header[2] = {EcdsaPublicP256Magic, static_cast<uint32_t>(P256CoordinateBytes)};
    // Each header number is written low byte first, so a coordinate length of 32 becomes the bytes
    // 20 00 00 00.
    for (size_t field = 0; field < 2; ++field)
        for (size_t byte = 0; byte < 4; ++byte)
            blob[field * 4 + byte] = static_cast<uint8_t>(header[field] >> (8 * byte));
    // The point's first byte is left out; the bytes after it follow the 8-byte header as X then Y.
    for (size_t i = 1; i < point.size(); ++i)
        blob[8 + i - 1] = point[i];
    return blob;
}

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
    const UniqueCngAlgorithm provider = OpenCngAlgorithm(L"ECDSA_P256");
    if (!provider) {
        verdict.reason = "the system cannot verify ECDSA P-256 signatures";
        return verdict;
    }
    // Set before the loop so that a verdict from a list where no key verifies, or where every
    // import fails, still says why.
    verdict.reason = SignatureNoMatchText;
    for (size_t i = 0; i < keys.points.size(); ++i) {
        const auto blob = PublicKeyBlob(keys.points[i]);
        const UniqueCngKey key = ImportCngPublicKey(provider, L"ECCPUBLICBLOB", blob.data(), blob.size());
        // Only a status of 0 counts as a match; a key that fails to import is skipped.
        if (key && SystemCrypto().verifySignature(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                                  rs.data(), static_cast<ULONG>(rs.size()), 0) == 0) {
            verdict.key = static_cast<int>(i);
            verdict.reason.clear();
            return verdict;
        }
    }
    return verdict;
}
