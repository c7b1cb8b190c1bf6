#pragma once
// Publisher keys and signatures (ECDSA on P-256 over SHA-256), made with OpenSSL's libcrypto in
// the forms the openssl command line uses, so that a publisher can sign on a build server with
// either: private keys as `openssl ecparam -name prime256v1 -genkey -noout` writes them, public
// keys as `openssl ec -pubout` writes them, detached DER signatures as `openssl dgst -sha256
// -sign` writes them. The container carries public keys as SignatureText.h describes.
#include <filesystem>
#include <memory>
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

// A private key read and checked before anything is written with it: a key that cannot sign is
// refused while the files it would sign are still as they were.
class SigningKey {
public:
    // The P-256 private key in `keyFile` (--sign-key). Throws KeyError for anything else (a public
    // key, a key with a passphrase, another curve), BuildError when it cannot be read.
    static SigningKey Load(const std::filesystem::path& keyFile);
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    // The DER signature of `bytes`. Throws BuildError when signing fails.
    std::string Sign(const std::string& bytes) const;

private:
    friend std::filesystem::path SignFile(const std::filesystem::path& file, const std::filesystem::path& keyFile);
    struct Held;
    explicit SigningKey(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// Writes `bytes` to `file` and their signature to `file` + ".sig" together: both are written
// under temporary names beside them first (".part"), and renamed only when both are complete, so
// that a failure to sign or write leaves the old pair as it was (and no temporary file). Returns
// the signature's path. Throws BuildError.
std::filesystem::path WriteSignedFile(const std::filesystem::path& file, const std::string& bytes,
                                      const SigningKey& key);

// Signs the exact bytes of `file` with the private key in `keyFile` and writes the DER signature
// to `file` + ".sig". Returns that path. Throws KeyError for a key that is not a P-256 private
// key, BuildError when a file cannot be read or written.
std::filesystem::path SignFile(const std::filesystem::path& file, const std::filesystem::path& keyFile);

}  // namespace builder
