/*
 * Computes SHA-256 through Windows CNG. The constructor starts the hash, add() feeds it and
 * finish() writes out the 32 bytes; a step that reports failure becomes a std::runtime_error.
 */
#include "support/sha256_digest.h"

#include "support/bcrypt_windows.h"

#include <stdexcept>

namespace quenrith {

struct Sha256Digest::State {
    cng::Sha256Hash hash{cng::systemFunctions()};
};

Sha256Digest::Sha256Digest()
{
    // Tested before the state is made, so a missing library gets its own message and no hash is
    // set up on unbound functions.
    if (!cng::systemFunctions().bound()) {
        throw std::runtime_error("SHA-256 is unavailable: bcrypt.dll is missing");
    }
    state_ = std::make_unique<State>();
    if (!state_->hash.start()) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

void Sha256Digest::add(const void* data, std::size_t size)
{
    if (!state_->hash.add(data, size)) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::array<std::uint8_t, 32> Sha256Digest::finish()
{
    std::array<std::uint8_t, 32> digest{};
    if (!state_->hash.finish(digest.data())) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

} // namespace quenrith
