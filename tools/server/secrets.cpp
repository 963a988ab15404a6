/*
 * Hashes and checks passwords, and draws tokens and invite codes from libsodium's random
 * generator. Functions that need libsodium start it themselves, so callers have no set-up step and
 * may call them in any order.
 */
#include "secrets.h"

#include "support/sha256.h"

#include <QByteArray>

#include <sodium.h>

#include <stdexcept>

namespace quenrith::server {

namespace {

void startSodium()
{
    // 1 means already started, so repeated calls are fine.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
}

} // namespace

PasswordCost PasswordCost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimum()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

QString hashPassword(const QString& password, PasswordCost cost)
{
    startSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // Each call draws a new salt, so the same password gives a different string every time: check
    // with passwordMatches, not by hashing again.
    if (crypto_pwhash_str_alg(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()), cost.opsLimit,
            cost.memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return QString::fromLatin1(hash);
}

bool passwordMatches(const QString& hash, const QString& password)
{
    startSodium();
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    // A malformed stored hash gives false, like a wrong password.
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size()))
        == 0;
}

QString newToken()
{
    startSodium();
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newInviteCode()
{
    startSodium();
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0) {
            code += QLatin1Char('-');
        }
        // 32 symbols (the - 1 drops the terminating zero), so 12 draws give 60 random bits.
        code += QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    }
    return code;
}

QString tokenHash(const QString& token)
{
    // Unsalted, so a token always gives the same hash and can be looked up by it.
    return QString::fromStdString(sha256Hex(token.toStdString()));
}

} // namespace quenrith::server
