#pragma once

#include "server_options.h"
#include "store.h"

#include <QString>

#include <optional>
#include <stdexcept>

// The account rules: registration with invites, sign-in with limits on
// wrong passwords per e-mail and address, short-lived access tokens, refresh
// tokens rotated on every renewal (a reused one ends its whole sign-in),
// sign-out, and game sessions. Each call is one transaction of the store,
// apart from the password hash, which runs outside any transaction. An
// Accounts keeps nothing between calls that another server would need, so
// every thread or process may have its own over one database.
namespace quenrith::server {

// A refusal the client is told about: the HTTP status and the error code of
// the reply body.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString code)
        : std::runtime_error(code.toStdString())
        , status(status)
        , code(std::move(code))
    {
    }
    const int status;
    const QString code;
};

// The longest input each field may have; longer is refused (400) before
// anything reaches the database.
struct InputLimits {
    static constexpr int email = 254; // characters, after trimming
    static constexpr int password = 200; // characters (UTF-16 code units)
    static constexpr int inviteCode = 64; // characters, after trimming
    static constexpr int token = 128; // characters of any token (ours have 43)
};

struct TokenReply {
    QString accessToken;
    qint64 expiresInSeconds = 0;
    QString refreshToken;
};

class Accounts {
public:
    Accounts(Store& store, ServerOptions options);

    bool inviteRequired();

    // source: the client's address (its network for IPv6). invalid_email or
    // weak_password (400) for an e-mail or password no account can have
    // (too long, a control character), before anything else;
    // invalid_credentials (401) for a wrong password, an unknown e-mail or
    // a disabled account alike; too_many_attempts (429) once this address
    // has used its attempts on this e-mail (known or not) within the
    // window, or, past the e-mail's ceiling of failures from all addresses,
    // for every source that has not signed the account in before and shows
    // none of its live refresh tokens (refreshToken, may be empty).
    TokenReply logIn(
        const QString& email, const QString& password, const QString& source, const QString& refreshToken = {});
    // invalid_email, weak_password, invalid_invite for a code no invite can
    // have (400), invalid_invite (403), then, only for a valid invite (or
    // none needed), email_taken (409). A refused invite costs no password
    // hash. source (when given) counts as having signed the account in.
    TokenReply registerAccount(
        const QString& email, const QString& password, const QString& inviteCode, const QString& source = {});
    // invalid_token (401) for an unknown or expired token, a disabled
    // account, a token renewed before or one superseded; the last two also
    // end every token of that sign-in, unless it was renewed within the
    // grace time and nothing that renewal made has been renewed since (a
    // lost reply): then it is renewed again, and the pair the renewal
    // before made is superseded, so a sign-in has one live chain.
    TokenReply refresh(const QString& refreshToken);
    // Ends the sign-in the token belongs to; an unknown token changes nothing.
    void logOut(const QString& refreshToken);

    // The enabled account of a live access token; invalid_token (401) otherwise.
    Account authorise(const QString& accessToken);
    // A game-session token for the holder of a live access token of an
    // enabled account.
    QString gameSession(const QString& accessToken);
    // The enabled account a game session belongs to while it lives.
    std::optional<Account> checkGameSession(const QString& session);

    // Checks of the rules, shared with the administration command.
    static std::optional<QString> normalisedEmail(const QString& email);
    static bool acceptablePassword(const QString& password);
    // The code as it is looked up (trimmed, upper case; empty: none typed),
    // or nullopt when no invite can have it.
    static std::optional<QString> acceptableInvite(const QString& code);

private:
    TokenReply issue(qint64 accountId, const QString& family, const QString& parent, qint64 now);
    std::optional<TokenRecord> live(TokenKind kind, const QString& token);
    // Whether refreshToken is a live, unrenewed refresh token of email's account.
    bool vouches(const QString& refreshToken, const QString& email);

    Store& store_;
    ServerOptions options_;
    qint64 nextPurge_ = 0; // when issue() purges next (this worker only)
};

// What a purge at now deletes under options.
PurgeBefore purgeBefore(const ServerOptions& options, qint64 now);

} // namespace quenrith::server
