#pragma once

#include <QString>

#include <cstddef>

// Passwords and tokens. Passwords are kept only as Argon2id strings
// (libsodium's crypto_pwhash_str, which carries its salt and limits, so
// hashes made with other limits still verify). Tokens are random and kept
// only as their SHA-256.
namespace quenrith::server {

struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;

    // libsodium's interactive limits: about 64 MiB and a fraction of a second.
    static PasswordCost interactive();
    // The smallest limits libsodium allows. For tests only: such hashes are
    // cheap to guess.
    static PasswordCost minimum();
};

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
QString hashPassword(const QString& password, PasswordCost cost);
bool passwordMatches(const QString& hash, const QString& password);

// 32 random bytes as URL-safe Base64 without padding (43 characters).
QString newToken();
// A shorter random code people can type: groups of upper-case letters and
// digits without the ones easily confused ("Q7KD-M2XH-P9RT").
QString newInviteCode();
QString tokenHash(const QString& token);

} // namespace quenrith::server
