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

struct TokenReply {
    QString accessToken;
    qint64 expiresInSeconds = 0;
    QString refreshToken;
};

class Accounts {
public:
    Accounts(Store& store, ServerOptions options);

    bool inviteRequired();

    // source: the client's address. invalid_credentials (401) for a wrong
    // password, an unknown e-mail or a disabled account alike;
    // too_many_attempts (429) once this address has used its attempts on
    // this e-mail (known or not) within the window.
    TokenReply logIn(const QString& email, const QString& password, const QString& source);
    // invalid_email, weak_password (400), invalid_invite (403), then, only
    // for a valid invite (or none needed), email_taken (409). A refused
    // invite costs no password hash.
    TokenReply registerAccount(const QString& email, const QString& password, const QString& inviteCode);
    // invalid_token (401) for an unknown or expired token, a disabled
    // account, or a token renewed before; the last also ends every token of
    // that sign-in, unless it was renewed within the grace time and nothing
    // that renewal made has been renewed since (a lost reply): then it is
    // renewed again.
    TokenReply refresh(const QString& refreshToken);
    // Ends the sign-in the token belongs to; an unknown token changes nothing.
    void logOut(const QString& refreshToken);

    // The enabled account of a live access token; invalid_token (401) otherwise.
    Account authorise(const QString& accessToken);
    // A game-session token for the holder of a live access token.
    QString gameSession(const QString& accessToken);
    // The account a game session belongs to while it lives.
    std::optional<Account> checkGameSession(const QString& session);

    // Checks of the rules, shared with the administration command.
    static std::optional<QString> normalisedEmail(const QString& email);
    static bool acceptablePassword(const QString& password);

private:
    TokenReply issue(qint64 accountId, const QString& family, const QString& parent, qint64 now);
    std::optional<TokenRecord> live(TokenKind kind, const QString& token);

    Store& store_;
    ServerOptions options_;
    qint64 nextPurge_ = 0; // when issue() purges next (this worker only)
};

} // namespace quenrith::server
