#include "support/sha256_digest.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace quenrith {

struct Sha256Digest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

namespace {

// Looked up once: EVP_sha256() makes OpenSSL 3 find the algorithm again at
// every init, which costs more than hashing a small file. Kept for the
// process's life.
const EVP_MD* sha256Algorithm()
{
    static const EVP_MD* const algorithm = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return algorithm;
}

} // namespace

Sha256Digest::Sha256Digest()
    : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, sha256Algorithm(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

void Sha256Digest::add(const void* data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate(state_->context, data, size) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::array<std::uint8_t, 32> Sha256Digest::finish()
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

} // namespace quenrith
