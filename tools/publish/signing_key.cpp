/*
 * Creates, stores, loads and uses a P-256 key through OpenSSL's EVP interface. generate and load
 * both pass an owned EVP_PKEY to the private constructor, and the const methods then only read it.
 * The private key leaves as PEM, while the public point and signatures leave as Base64 of two
 * 32-byte big-endian numbers. OpenSSL and file failures become PublishError, with the library's or
 * the system's reason where there is one.
 */
#include "publish/signing_key.h"

#include "publish/publish_error.h"

#include "support/c_handle.h"

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quenrith::publish {

namespace {

template <typename T, auto Free> using Owned = CHandle<T, Free>;

using Bio = Owned<BIO, BIO_free_all>;
using BigNumber = Owned<BIGNUM, BN_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using EcdsaSignature = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// The error text OpenSSL left for the last failure, and an empty queue.
std::string openSslError(const std::string& what)
{
    std::string text = what;
    // ERR_get_error removes the oldest queued entry and gives 0 for an empty queue, in which case
    // the text is what alone.
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

std::string systemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: of 240 bytes with
// 100 written, 140 remain. A call interrupted by a signal before it wrote anything is repeated.
void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& file)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PublishError(systemError("cannot write " + file.string(), errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Padding is kept: 64 bytes are 21 groups of three and one byte over, which makes 22 groups of
// four characters, 88 in all.
std::string base64(const unsigned char* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).toBase64().toStdString();
}

} // namespace

struct SigningKey::Key {
    Owned<EVP_PKEY, EVP_PKEY_free> pkey;
};

SigningKey::SigningKey(std::unique_ptr<Key> key)
    : _key(std::move(key))
{
}

// Defaulted here because destroying the unique_ptr needs the complete Key, which the header only
// declares. A moved-from object holds no Key, so it may only be assigned to or destroyed.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate()
{
    auto key = std::make_unique<Key>();
    key->pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key->pkey) {
        throw PublishError(openSslError("cannot generate a P-256 key"));
    }
    return SigningKey(std::move(key));
}

SigningKey SigningKey::load(const std::filesystem::path& file)
{
    const Bio bio(BIO_new_file(file.c_str(), "rb"));
    if (!bio) {
        throw PublishError(openSslError("cannot open key file " + file.string()));
    }
    auto key = std::make_unique<Key>();
    key->pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key->pkey) {
        throw PublishError(openSslError("no private key in " + file.string()));
    }
    char group[64] = {};
    // The type is tested first, so a group name is asked only of an EC key; prime256v1 is
    // OpenSSL's name for P-256.
    if (!EVP_PKEY_is_a(key->pkey.get(), "EC")
        || EVP_PKEY_get_utf8_string_param(key->pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr)
            != 1
        || std::string(group) != SN_X9_62_prime256v1) {
        ERR_clear_error();
        throw PublishError(file.string() + " does not hold a P-256 key");
    }
    return SigningKey(std::move(key));
}

void SigningKey::saveNew(const std::filesystem::path& file) const
{
    // Encoding into memory first means that a key OpenSSL cannot encode leaves no file behind.
    const Bio memory(BIO_new(BIO_s_mem()));
    if (!memory
        || PEM_write_bio_PrivateKey(memory.get(), _key->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw PublishError(openSslError("cannot encode the key"));
    }
    char* pem = nullptr;
    // pem points into the buffer that memory owns: it is valid only while memory lives and must
    // not be freed here.
    const long pemSize = BIO_get_mem_data(memory.get(), &pem);

    // Created with 0600 in one step (the umask can only narrow it), and never
    // over an existing file or through a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw PublishError(systemError("cannot create key file " + file.string(), errno));
    }
    // A partly written file is removed, because O_EXCL would otherwise make the next attempt fail
    // on it.
    try {
        writeAll(fd, pem, static_cast<std::size_t>(pemSize), file);
        if (::fsync(fd) != 0) {
            throw PublishError(systemError("cannot write " + file.string(), errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(file.c_str());
        throw;
    }
    // close can still report a write error, so the key counts as saved only after it succeeds.
    if (::close(fd) != 0) {
        // Copied before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(file.c_str());
        throw PublishError(systemError("cannot write " + file.string(), error));
    }
}

std::string SigningKey::publicKeyBase64() const
{
    BIGNUM* rawX = nullptr;
    BIGNUM* rawY = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(_key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &rawX) == 1
        && EVP_PKEY_get_bn_param(_key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &rawY) == 1;
    // OpenSSL allocated these for the caller. They get owners before ok is tested, so x is freed
    // even when reading y failed.
    const BigNumber x(rawX);
    const BigNumber y(rawY);
    unsigned char point[64];
    if (!ok || BN_bn2binpad(x.get(), point, 32) != 32 || BN_bn2binpad(y.get(), point + 32, 32) != 32) {
        throw PublishError(openSslError("cannot read the public key"));
    }
    return base64(point, sizeof point);
}

std::string SigningKey::sign(std::string_view message) const
{
    const DigestContext context(EVP_MD_CTX_new());
    std::size_t derSize = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.empty() ? "" : message.data());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, _key->pkey.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &derSize, bytes, message.size()) != 1) {
        throw PublishError(openSslError("cannot sign"));
    }
    // The first EVP_DigestSign call gave only an upper bound, 72 bytes for P-256; the second sets
    // derSize to the length really used, which can be smaller.
    std::vector<unsigned char> der(derSize);
    if (EVP_DigestSign(context.get(), der.data(), &derSize, bytes, message.size()) != 1) {
        throw PublishError(openSslError("cannot sign"));
    }
    // OpenSSL writes DER; the signature file carries fixed-length r||s.
    const unsigned char* cursor = der.data();
    const EcdsaSignature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSize)));
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    if (signature) {
        ECDSA_SIG_get0(signature.get(), &r, &s);
    }
    unsigned char raw[64];
    // BN_bn2binpad fills with zeros on the left: an r of 31 bytes gets one zero byte in front, so
    // s still begins at byte 32.
    if (!signature || BN_bn2binpad(r, raw, 32) != 32 || BN_bn2binpad(s, raw + 32, 32) != 32) {
        throw PublishError(openSslError("cannot convert the signature"));
    }
    return base64(raw, sizeof raw);
}

} // namespace quenrith::publish
