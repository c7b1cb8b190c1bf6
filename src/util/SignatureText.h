#pragma once
// Publisher signatures as they travel beside a publication: ECDSA on the P-256 curve over the
// SHA-256 of the signed bytes. A signature file (the signed file's name + ".sig") holds the DER
// form "SEQUENCE { INTEGER r, INTEGER s }" that `openssl dgst -sha256 -sign` writes; the system's
// verifier wants r and s as two 32-byte big-endian numbers. A public key is the uncompressed
// point 04 || X || Y written as 130 hexadecimal digits; a program carries up to two, separated by
// ",", so that a publisher can move to a new key while the old one is still installed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t P256CoordinateBytes = 32;
constexpr size_t P256PointBytes = 1 + 2 * P256CoordinateBytes;  // 04 || X || Y
constexpr size_t MaxPublisherKeys = 2;
// A signature file is a few dozen bytes; anything beyond this is not one and is not taken in.
constexpr uint64_t SignatureFileLimit = 1024;

using RawSignature = std::array<uint8_t, 2 * P256CoordinateBytes>;  // r || s
using PublicPoint = std::array<uint8_t, P256PointBytes>;

// r || s from one strict DER encoding of two positive integers of at most 32 bytes each: short
// length forms only (a P-256 signature never needs more), no redundant leading zero, nothing
// after the sequence. False for anything else, zero included.
bool ReadDerSignature(std::string_view der, RawSignature& rs);

// The keys a container carries. `present` when the text is not empty; `points` is empty when a
// present text is damaged (a key of the wrong length, not starting with 04, not hexadecimal, more
// than two keys, an empty item), so that a damaged key refuses every signature instead of
// letting publications through unsigned.
struct PublisherKeys {
    bool present = false;
    std::vector<PublicPoint> points;
    bool Damaged() const { return present && points.empty(); }
};
PublisherKeys ReadPublisherKeys(std::string_view text);

// The key text of one point: 130 lower-case hexadecimal digits.
std::string PublicKeyText(const PublicPoint& point);

// `count` bytes from exactly 2 * `count` hexadecimal digits (either case); false otherwise.
bool BytesFromHex(std::string_view hex, uint8_t* out, size_t count);

// Why a signature cannot even be tried against the keys, or empty when it can (then `rs` holds
// it): the keys are damaged, the signature is missing, too large or not a DER ECDSA signature.
std::string SignatureInputRefusal(const PublisherKeys& keys, std::string_view signature, RawSignature& rs);

// Texts of the refusals, shared by the verifier's edges.
inline constexpr char SignatureNoMatchText[] = "signature does not match the publisher key";
