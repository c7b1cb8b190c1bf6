#pragma once
// Verification of a publisher's signature through the system's own cryptography (CNG,
// "bcrypt.dll", bound on first use from the system folder, as the digests are). The agent calls
// it for its INFO file, the web installer for the setup it downloaded; see SignatureText.h for
// the forms of keys and signatures.
#include <string>
#include <string_view>

struct SignatureVerdict {
    int key = -1;        // the key (0 or 1 of the program's list) whose signature it is
    std::string reason;  // why not, when no key verified it
    bool Verified() const { return key >= 0; }
};

// Whether `signature` (the bytes of a ".sig" file) is the signature, by one of the keys in
// `keysText`, of the bytes whose SHA-256 is `sha256` (64 hexadecimal digits, as FileSha256 and
// TextSha256 give them; empty when it could not be computed, which is refused).
SignatureVerdict VerifyPublisherSignature(std::string_view keysText, const std::string& sha256,
                                          std::string_view signature);
