#include "accounts.h"

#include "secrets.h"

#include <QRegularExpression>

#include <map>
#include <mutex>
#include <utility>

namespace quenrith::server {

namespace {

const QString invalidToken = QStringLiteral("invalid_token");

ApiError expired()
{
    return ApiError(401, invalidToken);
}

ApiError tooManyAttempts()
{
    return ApiError(429, QStringLiteral("too_many_attempts"));
}

// One hash per cost for the whole process, made once: verifying against it
// costs what verifying a real password does. It never changes once made, so
// the threads may share it.
QString dummyHash(PasswordCost cost)
{
    static std::mutex guard;
    static std::map<std::pair<unsigned long long, std::size_t>, QString> made;
    const std::lock_guard lock(guard);
    QString& hash = made[{cost.opsLimit, cost.memLimit}];
    if (hash.isEmpty()) {
        hash = hashPassword(newToken(), cost);
    }
    return hash;
}

// C0 and C1 controls and DEL.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            return true;
        }
    }
    return false;
}

} // namespace

Accounts::Accounts(Store& store, ServerOptions options)
    : store_(store)
    , options_(std::move(options))
{
    // Made now, so that even the first unknown e-mail costs one hash only.
    // A cost that cannot be met fails every hash later, as a server error.
    try {
        dummyHash(options_.passwordCost);
    } catch (const std::runtime_error&) {
    }
}

std::optional<QString> Accounts::normalisedEmail(const QString& email)
{
    // The launcher's own check, and no white space anywhere.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString trimmed = email.trimmed().toLower();
    if (trimmed.size() > 254 || hasControlCharacter(trimmed) || !shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return trimmed;
}

bool Accounts::acceptablePassword(const QString& password)
{
    return password.size() >= 10 && password.size() <= InputLimits::password;
}

std::optional<QString> Accounts::acceptableInvite(const QString& code)
{
    const QString normalised = code.trimmed().toUpper();
    if (normalised.size() > InputLimits::inviteCode || hasControlCharacter(normalised)) {
        return std::nullopt;
    }
    return normalised;
}

bool Accounts::inviteRequired()
{
    return store_.setting(QStringLiteral("inviteRequired")).value_or(QStringLiteral("true")) == QLatin1String("true");
}

TokenReply Accounts::logIn(
    const QString& email, const QString& password, const QString& source, const QString& refreshToken)
{
    // Counted by the e-mail as typed, known or not, so the answers do not
    // tell which e-mails have accounts; but never one that no account can
    // have and the database might refuse (a key too long, a NUL).
    const QString key = email.trimmed().toLower();
    if (key.size() > InputLimits::email || hasControlCharacter(key)) {
        throw ApiError(400, QStringLiteral("invalid_email"));
    }
    if (password.size() > InputLimits::password) {
        throw ApiError(400, QStringLiteral("weak_password")); // no account has a longer one
    }
    const qint64 now = options_.clock();
    const LoginLimits limits{now - options_.lockSeconds, options_.maxFailedLogins,
        now - options_.accountFailureWindowSeconds, options_.maxFailedLoginsPerAccount};
    const LoginAttempt attempt = store_.countLoginAttempt(key, source, now, limits, vouches(refreshToken, key));
    if (!attempt.allowed) {
        throw tooManyAttempts();
    }
    // Exactly one verification whatever the account, outside any
    // transaction: a hash must not hold the database's write lock.
    const std::optional<Account> account = store_.accountByEmail(key);
    const bool matches = passwordMatches(account ? account->passwordHash : dummyHash(options_.passwordCost), password);
    const auto refuse = [&] {
        if (attempt.last) {
            throw tooManyAttempts();
        }
        throw ApiError(401, QStringLiteral("invalid_credentials"));
    };
    if (!account || account->disabled || !matches) {
        refuse();
    }
    TokenReply reply;
    store_.atomically([&] {
        // Disabled, or given a new password, while the hash ran: what that
        // change ended must not begin again here.
        const std::optional<Account> current = store_.lockAccount(account->id);
        if (!current || current->disabled || current->passwordHash != account->passwordHash) {
            refuse();
        }
        // Only this address's count: a stranger's failures elsewhere stay.
        store_.clearLoginAttempts(key, source);
        store_.addKnownSource(account->id, source, now);
        reply = issue(account->id, newToken(), QString(), now);
    });
    return reply;
}

bool Accounts::vouches(const QString& refreshToken, const QString& email)
{
    if (refreshToken.isEmpty()) {
        return false;
    }
    const std::optional<TokenRecord> token = live(TokenKind::refresh, refreshToken);
    if (!token || token->used || token->superseded) {
        return false;
    }
    const std::optional<Account> account = store_.accountById(token->accountId);
    return account && account->email == email;
}

TokenReply Accounts::registerAccount(
    const QString& email, const QString& password, const QString& inviteCode, const QString& source)
{
    const std::optional<QString> address = normalisedEmail(email);
    if (!address) {
        throw ApiError(400, QStringLiteral("invalid_email"));
    }
    if (!acceptablePassword(password)) {
        throw ApiError(400, QStringLiteral("weak_password"));
    }
    const std::optional<QString> acceptable = acceptableInvite(inviteCode);
    if (!acceptable) {
        throw ApiError(400, QStringLiteral("invalid_invite"));
    }
    const QString code = *acceptable;
    std::optional<QString> invite;
    if (!code.isEmpty() || inviteRequired()) {
        // A code typed while none is needed must still be a real one.
        invite = code;
    }
    // The invite first: whether an e-mail is taken is told only to someone
    // who may register, and a made-up invite costs no hash.
    if (invite && !store_.inviteUsable(*invite)) {
        throw ApiError(403, QStringLiteral("invalid_invite"));
    }
    if (store_.accountByEmail(*address)) {
        throw ApiError(409, QStringLiteral("email_taken"));
    }
    const QString hash = hashPassword(password, options_.passwordCost);
    const qint64 now = options_.clock();
    TokenReply reply;
    store_.atomically([&] {
        // Checked again here: another server may have taken the last use
        // or the e-mail while this one hashed.
        switch (store_.createAccount(*address, hash, invite, newInviteCode(), options_.ownInviteUses, now)) {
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
        if (!source.isEmpty()) {
            store_.addKnownSource(account->id, source, now);
        }
        reply = issue(account->id, newToken(), QString(), now);
    });
    return reply;
}

TokenReply Accounts::refresh(const QString& refreshToken)
{
    const std::optional<TokenRecord> token = live(TokenKind::refresh, refreshToken);
    if (!token) {
        throw expired();
    }
    const qint64 now = options_.clock();
    TokenReply reply;
    bool reused = false;
    // One transaction: if anything fails, the token stays unused and the
    // client's retry renews it as if nothing had happened.
    store_.atomically([&] {
        reply = {};
        reused = false;
        // Whatever ends this sign-in waits until this commits, then ends
        // what it made too; or it ended first, and the token is gone.
        const std::optional<Account> account = store_.lockAccount(token->accountId);
        if (!account || account->disabled) {
            throw expired();
        }
        if (store_.markUsed(token->hash, now)) {
            reply = issue(token->accountId, token->family, token->hash, now);
            return;
        }
        if (store_.renewalUnclaimed(token->hash, now - options_.refreshGraceSeconds)) {
            // Renewed again within the grace time while nothing the last
            // renewal made was used: its reply may have been lost. One chain
            // only: the pair that renewal made ends, and whoever presents
            // its refresh token ends the sign-in (the client whose reply was
            // lost never got it).
            store_.supersedeRenewals(token->hash);
            reply = issue(token->accountId, token->family, token->hash, now);
            return;
        }
        // Renewed before and its newer token used, long ago, or superseded:
        // either it was stolen or the newer one was. End the sign-in, so
        // whoever holds the newer token must sign in again too.
        store_.endFamily(token->family);
        reused = true;
    });
    if (reused) {
        throw expired();
    }
    return reply;
}

void Accounts::logOut(const QString& refreshToken)
{
    if (refreshToken.isEmpty()) {
        return;
    }
    store_.atomically([&] {
        if (const auto token = store_.token(TokenKind::refresh, tokenHash(refreshToken))) {
            // After a renewal under way, so what it made ends too.
            store_.lockAccount(token->accountId);
            store_.endFamily(token->family);
        }
    });
}

Account Accounts::authorise(const QString& accessToken)
{
    if (accessToken.isEmpty()) {
        throw expired();
    }
    std::optional<Account> account = store_.accountOfToken(TokenKind::access, tokenHash(accessToken), options_.clock());
    if (!account || account->disabled) {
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
    store_.atomically([&] {
        // Checked again under the account's lock: a sign-out, end-sessions
        // or disable that committed meanwhile has ended the access token.
        const std::optional<Account> account = store_.lockAccount(access->accountId);
        if (!account || account->disabled || !live(TokenKind::access, accessToken)) {
            throw expired();
        }
        TokenRecord record;
        record.hash = tokenHash(session);
        record.kind = TokenKind::gameSession;
        record.accountId = access->accountId;
        record.family = access->family;
        record.expiresAt = options_.clock() + options_.gameSessionSeconds;
        store_.addToken(record);
    });
    return session;
}

std::optional<Account> Accounts::checkGameSession(const QString& session)
{
    if (session.isEmpty()) {
        return std::nullopt;
    }
    std::optional<Account> account
        = store_.accountOfToken(TokenKind::gameSession, tokenHash(session), options_.clock());
    if (account && account->disabled) {
        return std::nullopt;
    }
    return account;
}

TokenReply Accounts::issue(qint64 accountId, const QString& family, const QString& parent, qint64 now)
{
    if (now >= nextPurge_) {
        store_.purgeExpired(purgeBefore(options_, now));
        nextPurge_ = now + options_.purgeEverySeconds;
    }
    TokenReply reply;
    reply.accessToken = newToken();
    reply.expiresInSeconds = options_.accessTokenSeconds;
    reply.refreshToken = newToken();
    // Both carry the renewal they came from, so a renewal done again can
    // end this pair.
    store_.addToken({tokenHash(reply.accessToken), TokenKind::access, accountId, family,
        now + options_.accessTokenSeconds, false, 0, parent});
    store_.addToken({tokenHash(reply.refreshToken), TokenKind::refresh, accountId, family,
        now + options_.refreshTokenSeconds, false, 0, parent});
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

PurgeBefore purgeBefore(const ServerOptions& options, qint64 now)
{
    return PurgeBefore{
        now, now - options.lockSeconds, now - options.accountFailureWindowSeconds, now - options.knownSourceSeconds};
}

} // namespace quenrith::server
