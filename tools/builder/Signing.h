#pragma once
// Publisher keys and signatures (ECDSA on P-256 over SHA-256), made with OpenSSL's libcrypto in
// the forms the openssl command line uses, so that a publisher can sign on a build server with
// either: private keys as `openssl ecparam -name prime256v1 -genkey -noout` writes them, public
// keys as `openssl ec -pubout` writes them, detached DER signatures as `openssl dgst -sha256
// -sign` writes them. The container carries public keys as SignatureText.h describes.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace builder {

// A key file that is not what its option wants (not a P-256 key, a private key where a public
// one belongs, ...): the command line is wrong, exit code 2.
class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a new private key to `file` (readable by its owner only) and its public key to `file`
// + ".pub.pem". Throws BuildError when a file cannot be written.
void WriteNewKey(const std::filesystem::path& file);

// The container's text of the public key in `pemFile` (130 hexadecimal digits, 04 || X || Y).
// Throws KeyError for anything but a P-256 public key, BuildError when it cannot be read.
std::string PublicKeyTextOf(const std::filesystem::path& pemFile, const std::string& option);

// Signs the exact bytes of `file` with the private key in `keyFile` and writes the DER signature
// to `file` + ".sig". Returns that path. Throws KeyError for a key that is not a P-256 private
// key, BuildError when a file cannot be read or written.
std::filesystem::path SignFile(const std::filesystem::path& file, const std::filesystem::path& keyFile);

}  // namespace builder
