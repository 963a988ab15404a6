#include "accounts.h"

#include "secrets.h"

#include <QRegularExpression>

namespace quenrith::server {

namespace {

const QString invalidToken = QStringLiteral("invalid_token");

ApiError expired()
{
    return ApiError(401, invalidToken);
}

} // namespace

Accounts::Accounts(Store& store, ServerOptions options)
    : store_(store)
    , options_(std::move(options))
{
}

std::optional<QString> Accounts::normalisedEmail(const QString& email)
{
    // The launcher's own check, and no white space anywhere.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString trimmed = email.trimmed().toLower();
    if (trimmed.size() > 254 || !shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return trimmed;
}

bool Accounts::acceptablePassword(const QString& password)
{
    return password.size() >= 10 && password.size() <= 200;
}

bool Accounts::inviteRequired()
{
    return store_.setting(QStringLiteral("inviteRequired")).value_or(QStringLiteral("true")) == QLatin1String("true");
}

TokenReply Accounts::logIn(const QString& email, const QString& password)
{
    const qint64 now = options_.clock();
    const std::optional<Account> account = store_.accountByEmail(email.trimmed().toLower());
    if (!account) {
        if (dummyHash_.isEmpty()) {
            dummyHash_ = hashPassword(newToken(), options_.passwordCost);
        }
        passwordMatches(dummyHash_, password);
        throw ApiError(401, QStringLiteral("invalid_credentials"));
    }
    if (account->lockedUntil > now) {
        throw ApiError(429, QStringLiteral("too_many_attempts"));
    }
    if (!passwordMatches(account->passwordHash, password)) {
        if (store_.addFailedLogin(account->id, options_.maxFailedLogins, now + options_.lockSeconds)) {
            throw ApiError(429, QStringLiteral("too_many_attempts"));
        }
        throw ApiError(401, QStringLiteral("invalid_credentials"));
    }
    store_.clearFailedLogins(account->id);
    return issue(account->id, newToken());
}

TokenReply Accounts::registerAccount(const QString& email, const QString& password, const QString& inviteCode)
{
    const std::optional<QString> address = normalisedEmail(email);
    if (!address) {
        throw ApiError(400, QStringLiteral("invalid_email"));
    }
    if (!acceptablePassword(password)) {
        throw ApiError(400, QStringLiteral("weak_password"));
    }
    const QString code = inviteCode.trimmed().toUpper();
    std::optional<QString> invite;
    if (!code.isEmpty() || inviteRequired()) {
        // A code typed while none is needed must still be a real one.
        invite = code;
    }
    if (store_.accountByEmail(*address)) {
        throw ApiError(409, QStringLiteral("email_taken"));
    }
    const QString hash = hashPassword(password, options_.passwordCost);
    switch (store_.createAccount(*address, hash, invite, newInviteCode(), options_.ownInviteUses)) {
    case CreateOutcome::invalidInvite:
        throw ApiError(403, QStringLiteral("invalid_invite"));
    case CreateOutcome::emailTaken:
        throw ApiError(409, QStringLiteral("email_taken"));
    case CreateOutcome::created:
        break;
    }
    const std::optional<Account> account = store_.accountByEmail(*address);
    if (!account) {
        throw StoreError("a new account vanished");
    }
    return issue(account->id, newToken());
}

TokenReply Accounts::refresh(const QString& refreshToken)
{
    const std::optional<TokenRecord> token = live(TokenKind::refresh, refreshToken);
    if (!token) {
        throw expired();
    }
    // A token renewed before is either stolen or replayed: end the sign-in
    // it belongs to, so whoever holds the newer token must sign in again too.
    if (token->used || !store_.markUsed(token->hash)) {
        store_.endFamily(token->family);
        throw expired();
    }
    return issue(token->accountId, token->family);
}

void Accounts::logOut(const QString& refreshToken)
{
    if (refreshToken.isEmpty()) {
        return;
    }
    if (const auto token = store_.token(TokenKind::refresh, tokenHash(refreshToken))) {
        store_.endFamily(token->family);
    }
}

Account Accounts::authorise(const QString& accessToken)
{
    const std::optional<TokenRecord> token = live(TokenKind::access, accessToken);
    if (!token) {
        throw expired();
    }
    std::optional<Account> account = store_.accountById(token->accountId);
    if (!account) {
        throw expired();
    }
    return *account;
}

QString Accounts::gameSession(const QString& accessToken)
{
    const std::optional<TokenRecord> access = live(TokenKind::access, accessToken);
    if (!access) {
        throw expired();
    }
    const QString session = newToken();
    TokenRecord record;
    record.hash = tokenHash(session);
    record.kind = TokenKind::gameSession;
    record.accountId = access->accountId;
    record.family = access->family;
    record.expiresAt = options_.clock() + options_.gameSessionSeconds;
    store_.addToken(record);
    return session;
}

std::optional<Account> Accounts::checkGameSession(const QString& session)
{
    const std::optional<TokenRecord> token = live(TokenKind::gameSession, session);
    return token ? store_.accountById(token->accountId) : std::nullopt;
}

TokenReply Accounts::issue(qint64 accountId, const QString& family)
{
    const qint64 now = options_.clock();
    store_.purgeExpired(now);
    TokenReply reply;
    reply.accessToken = newToken();
    reply.expiresInSeconds = options_.accessTokenSeconds;
    reply.refreshToken = newToken();
    store_.addToken(
        {tokenHash(reply.accessToken), TokenKind::access, accountId, family, now + options_.accessTokenSeconds, false});
    store_.addToken({tokenHash(reply.refreshToken), TokenKind::refresh, accountId, family,
        now + options_.refreshTokenSeconds, false});
    return reply;
}

std::optional<TokenRecord> Accounts::live(TokenKind kind, const QString& token)
{
    if (token.isEmpty()) {
        return std::nullopt;
    }
    std::optional<TokenRecord> record = store_.token(kind, tokenHash(token));
    if (!record || record->expiresAt <= options_.clock()) {
        return std::nullopt;
    }
    return record;
}

} // namespace quenrith::server
