/*
 * Makes and reads P-256 publisher keys and ECDSA-SHA256 signatures with OpenSSL's EVP interface on
 * non-Windows builds; on Windows every entry point throws BuildError instead. SigningKey keeps its
 * EVP_PKEY inside Held so the header needs no OpenSSL. Load checks the key before anything is
 * signed, and Sign and SignFile share StartSigning and FinishSigning. WriteSignedFile signs first,
 * then writes content and signature under ".part" names and renames them in order, while
 * PendingFile removes any temporary file left behind. OpenSSL objects live in unique_ptr aliases,
 * so every throw frees them.
 */
#include "builder/Signing.h"

#include <utility>

#include "builder/BuildError.h"
#include "builder/FileDigest.h"
#include "builder/WholeFile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "util/SignatureText.h"
#endif

namespace builder {

#ifdef _WIN32

// The Windows builds of the builder have no libcrypto; keys and signatures are made by the Linux
// builder or the openssl command line, never by a hand-made substitute.
namespace {
// Being [[noreturn]] lets the stubs below that return a value compile with no return statement.
[[noreturn]] void NoSigningHere()
{
    throw BuildError("publisher keys and signatures need the builder built with OpenSSL (Linux), or the "
                     "openssl command line (see docs/publishing.md, \"Signing publications\")");
}
}  // namespace

// An empty Held completes the type, so the constructor and destructor defined after the #endif
// compile here too.
struct SigningKey::Held {};

void WriteNewKey(const std::filesystem::path&) { NoSigningHere(); }
std::string PublicKeyTextOf(const std::filesystem::path&, const std::string&) { NoSigningHere(); }
SigningKey SigningKey::Load(const std::filesystem::path&) { NoSigningHere(); }
std::string SigningKey::Sign(const std::string&) const { NoSigningHere(); }
std::filesystem::path WriteSignedFile(const std::filesystem::path&, const std::string&, const SigningKey&)
{
    NoSigningHere();
}
std::filesystem::path SignFile(const std::filesystem::path&, const std::filesystem::path&) { NoSigningHere(); }

#else

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// No passphrase is ever asked for: an encrypted key simply does not read.
int NoPassphrase(char*, int, int, void*)
{
    // Returning zero as the passphrase length makes reading an encrypted key fail, which yields a
    // null key.
    return 0;
}

Bio MemoryOf(const std::string& text)
{
    // The BIO only views text's buffer, so text must outlive it; ReadPrivate and ReadPublic keep
    // pem alive for the whole read.
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

Key ReadPrivate(const std::string& pem)
{
    const Bio bio = MemoryOf(pem);
    // A BIO that could not be made gives a null key, the same as text that holds no PEM key.
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr, EVP_PKEY_free);
}

Key ReadPublic(const std::string& pem)
{
    const Bio bio = MemoryOf(pem);
    return Key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr, EVP_PKEY_free);
}

bool IsP256(EVP_PKEY* key)
{
    // Any key that is not EC is refused first; the group name is then compared in both its OpenSSL
    // and NIST spellings.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return false;
    char group[80] = {};
    size_t length = 0;
    // If the group name cannot be read, the key is refused.
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1)
        return false;
    return std::strcmp(group, "prime256v1") == 0 || std::strcmp(group, "P-256") == 0;
}

std::string PemText(const Bio& bio)
{
    char* data = nullptr;
    // The returned pointer aims into the BIO's own memory, so the bytes are copied into the string
    // before the BIO is freed. An empty BIO gives an empty string.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Written only when no file is there, readable and writable by its owner alone.
void WritePrivateFile(const std::filesystem::path& file, const std::string& text)
{
    // O_EXCL makes creation fail when the file exists, even one made after WriteNewKey's own
    // check.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw BuildError("cannot create " + PathText(file) + ": " + std::strerror(errno));
    // The mode given to open is reduced by the umask, so fchmod sets owner read and write exactly.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // A partial write is resumed from done; a return of zero or -1 stops the loop and fails the
    // whole write.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    // The descriptor is closed even after a failed write, and a failing close also counts as
    // failure.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        // A half-written key is removed, so a retry is not stopped by O_EXCL.
        std::filesystem::remove(file);
        throw BuildError("cannot write " + PathText(file));
    }
}

}  // namespace

void WriteNewKey(const std::filesystem::path& file)
{
    // The suffix is appended to the whole name, so "publisher.pem" gives "publisher.pem.pub.pem".
    std::filesystem::path publicFile = file;
    publicFile += ".pub.pem";
    std::error_code ec;
    // Both files are checked before a key is generated, so an existing public file also stops the
    // run.
    for (const auto& path : {file, publicFile})
        if (std::filesystem::exists(path, ec))
            throw KeyError(PathText(path) + " exists; a key file is never overwritten");
    const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const Bio privatePem(BIO_new(BIO_s_mem()), BIO_free);
    const Bio publicPem(BIO_new(BIO_s_mem()), BIO_free);
    // The traditional form writes an "EC PRIVATE KEY" block, the form openssl ecparam -genkey
    // writes. Any failing step ends in the same BuildError.
    if (!key || !privatePem || !publicPem ||
        PEM_write_bio_PrivateKey_traditional(privatePem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(publicPem.get(), key.get()) != 1)
        throw BuildError("cannot make a P-256 key");
    WritePrivateFile(file, PemText(privatePem));
    WriteWholeFile(publicFile, PemText(publicPem));
}

std::string PublicKeyTextOf(const std::filesystem::path& pemFile, const std::string& option)
{
    const std::string pem = ReadWholeFile(pemFile, option + " key");
    const Key key = ReadPublic(pem);
    if (!key) {
        // Used only to word the refusal: a private key given where a public one belongs gets its
        // own message.
        if (ReadPrivate(pem))
            throw KeyError(option + " " + PathText(pemFile) +
                           " is a private key; give its public key (ulvbuild --new-key writes it beside the "
                           "private one as .pub.pem; openssl ec -in KEY -pubout -out KEY.pub.pem)");
        throw KeyError(option + " " + PathText(pemFile) + " is no PEM public key");
    }
    if (!IsP256(key.get()))
        throw KeyError(option + " " + PathText(pemFile) + " is not a P-256 (prime256v1) EC key");
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    // A parameter that cannot be read leaves its pointer null, which the check below refuses. The
    // owning wrappers follow at once, so both numbers are freed on every path.
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x);
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    const Number ownedX(x, BN_free);
    const Number ownedY(y, BN_free);
    PublicPoint point{};
    // 0x04 marks an uncompressed point. X and Y follow, each zero-padded on the left to
    // P256CoordinateBytes, so a coordinate with leading zero bytes still fills its field: 1 + 32 +
    // 32 = 65 bytes.
    point[0] = 0x04;
    // BN_bn2binpad returns -1 when a number does not fit in the width asked.
    if (!x || !y || BN_bn2binpad(x, point.data() + 1, P256CoordinateBytes) < 0 ||
        BN_bn2binpad(y, point.data() + 1 + P256CoordinateBytes, P256CoordinateBytes) < 0)
        throw KeyError(option + " " + PathText(pemFile) + ": its point cannot be read");
    return PublicKeyText(point);
}

struct SigningKey::Held {
    Key key{nullptr, EVP_PKEY_free};
};

SigningKey SigningKey::Load(const std::filesystem::path& keyFile)
{
    const std::string pem = ReadWholeFile(keyFile, "--sign-key key");
    // The key is read into Held before any SigningKey exists, so a refused key never makes one.
    auto held = std::make_unique<Held>();
    held->key = ReadPrivate(pem);
    if (!held->key) {
        // A public key gets its own message. A passphrase-protected key falls to the general
        // refusal, since NoPassphrase makes it unreadable.
        if (ReadPublic(pem))
            throw KeyError("--sign-key " + PathText(keyFile) + " is a public key; signing needs the private key");
        throw KeyError("--sign-key " + PathText(keyFile) + " is no PEM private key (or one with a passphrase)");
    }
    if (!IsP256(held->key.get()))
        throw KeyError("--sign-key " + PathText(keyFile) + " is not a P-256 (prime256v1) EC key");
    return SigningKey(std::move(held));
}

namespace {

using SignContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

SignContext StartSigning(EVP_PKEY* key)
{
    SignContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // ECDSA follows from the key's type, with SHA-256 as the digest; a missing context and a
    // failed init end in the same BuildError.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        throw BuildError("ECDSA signing is not available");
    return context;
}

std::string FinishSigning(const SignContext& context, const std::string& what)
{
    size_t length = 0;
    // The first call, with a null buffer, reports the largest possible length. The second writes
    // the DER signature, which can be shorter, so the string is cut to the length it reports.
    if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1)
        throw BuildError("signing " + what + " failed");
    std::string signature(length, '\0');
    if (EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1)
        throw BuildError("signing " + what + " failed");
    signature.resize(length);
    return signature;
}

// A file written under a temporary name beside its final one; the temporary file goes again
// unless it was renamed.
class PendingFile {
public:
    PendingFile(std::filesystem::path path, const std::string& bytes)
        : path_(std::move(path)), part_(path_.string() + ".part")
    {
        // The ".part" suffix is appended to the whole name, so "app.info" is written as
        // "app.info.part" in the same folder and the later rename stays within that folder.
        WriteWholeFile(part_, bytes);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Uses an error_code so the destructor never throws, even while an exception is unwinding.
    ~PendingFile()
    {
        std::error_code ec;
        if (!renamed_)
            std::filesystem::remove(part_, ec);
    }
    void Rename()
    {
        std::error_code ec;
        // rename replaces a file already at the final name.
        std::filesystem::rename(part_, path_, ec);
        if (ec)
            throw BuildError("cannot rename " + PathText(part_) + " to " + PathText(path_) + ": " + ec.message());
        renamed_ = true;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path part_;
    bool renamed_ = false;
};

}  // namespace

std::string SigningKey::Sign(const std::string& bytes) const
{
    const SignContext context = StartSigning(held_->key.get());
    // The whole buffer goes in one update.
    if (EVP_DigestSignUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        throw BuildError("signing failed");
    return FinishSigning(context, "the INFO file");
}

std::filesystem::path WriteSignedFile(const std::filesystem::path& file, const std::string& bytes,
                                      const SigningKey& key)
{
    std::filesystem::path signaturePath = file;
    signaturePath += ".sig";
    // Signing comes before any write, so a signing failure leaves both old files untouched.
    const std::string signature = key.Sign(bytes);
    PendingFile pendingContent(file, bytes);
    // If this write throws, the content's PendingFile is destroyed during unwinding and removes
    // its ".part".
    PendingFile pendingSignature(signaturePath, signature);
    // The signature goes last: for the moment between the two renames an agent finds the new
    // file beside the old signature and refuses it, never old content under a new signature.
    pendingContent.Rename();
    pendingSignature.Rename();
    return signaturePath;
}

std::filesystem::path SignFile(const std::filesystem::path& file, const std::filesystem::path& keyFile)
{
    // The key is loaded and checked before the file to sign is opened.
    const SigningKey key = SigningKey::Load(keyFile);
    DigestInput input(file, "to sign it");
    const SignContext context = StartSigning(key.held_->key.get());
    // The callback returns false when OpenSSL refuses an update.
    input.FeedTo([&context](const char* data, size_t size) { return EVP_DigestSignUpdate(context.get(), data, size) == 1; },
                 "signing " + PathText(file) + " failed");
    std::filesystem::path out = file;
    out += ".sig";
    // The signature is written straight to its final name, replacing any older one, with no
    // ".part" step.
    WriteWholeFile(out, FinishSigning(context, PathText(file)));
    return out;
}

#endif

// Defined after both branches, where Held is complete, so unique_ptr<Held> can destroy it.
SigningKey::SigningKey(std::unique_ptr<Held> held) : held_(std::move(held)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

}  // namespace builder
