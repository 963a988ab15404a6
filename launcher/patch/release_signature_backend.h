#pragma once

// The platform's ECDSA P-256 verifier behind ReleaseSignature::verify, and the
// strict reading of the Base64 texts it is given. Free of Qt so the Windows
// backend and its tests build without it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenrith::signature_backend {

// The public point as X then Y, 32 bytes big-endian each.
using PublicKeyBytes = std::array<std::uint8_t, 64>;
// The signature as r then s, 32 bytes big-endian each.
using SignatureBytes = std::array<std::uint8_t, 64>;

// Strict standard Base64 of exactly 64 bytes: the standard alphabet only,
// padded to a multiple of four characters, "=" only as the final padding, no
// stray bits in the last character and no white space. Nothing otherwise, so
// that one byte sequence has exactly one accepted text form.
std::optional<std::array<std::uint8_t, 64>> decode64Bytes(std::string_view base64);

// True when signatureBase64 and keyBase64 (both as decode64Bytes reads them,
// white space already removed) are a valid signature of message under the
// key, checked by the platform's backend. Never throws.
bool verifyBase64(std::string_view message, std::string_view signatureBase64, std::string_view keyBase64) noexcept;

// True when signature is a valid signature of the SHA-256 digest of message.
// False for a mismatch and for a key or signature the backend refuses; may
// throw on resource failures (verifyBase64 turns that into false).
#ifdef _WIN32
bool verifyWithCng(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature);
#else
bool verifyWithOpenSsl(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature);
#endif

// True when the backend accepts key as a P-256 public point.
bool acceptsPublicKey(const PublicKeyBytes& key);

} // namespace quenrith::signature_backend
