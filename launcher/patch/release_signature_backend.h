#pragma once

// The platform's ECDSA P-256 verifier behind ReleaseSignature::verify. Kept
// free of Qt so the Windows backend builds without it.

#include <array>
#include <cstdint>
#include <string_view>

namespace quenrith::signature_backend {

// The public point as X then Y, 32 bytes big-endian each.
using PublicKeyBytes = std::array<std::uint8_t, 64>;
// The signature as r then s, 32 bytes big-endian each.
using SignatureBytes = std::array<std::uint8_t, 64>;

// True when signature is a valid signature of the SHA-256 digest of message.
// False for a mismatch and for a key or signature the backend refuses; may
// throw on resource failures (the caller turns that into false).
#ifdef _WIN32
bool verifyWithCng(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature);
#else
bool verifyWithOpenSsl(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature);
#endif

// True when the backend accepts key as a P-256 public point.
bool acceptsPublicKey(const PublicKeyBytes& key);

} // namespace quenrith::signature_backend
