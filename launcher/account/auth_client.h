#pragma once

#include "account/account_records.h"
#include "account/auth_failure.h"
#include "account/game_data.h"
#include "account/secure_tokens.h"
#include "account/shared_outcome.h"
#include "support/http_client.h"
#include "support/json.h"
#include "support/lifetime.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The launcher's client of the account server: sign-in, registration, token
// renewal, sign-out, the game session, and the account data shown on screen.
//
// Failures the player must see are AuthException. Sign-in operations raise
// AuthFailure::unavailable when the server cannot be reached, stays silent
// for the inactivity limit or answers with more than 64 KiB; a malformed
// success reply is a FormatError or DataError instead. The data reads are
// best-effort: an ordinary failure or an error status gives nothing, while
// valid JSON of the wrong shape is a DataError (except for friends, which
// absorbs it and never fails, whatever its token renewal meets). The access token lives in memory only; the refresh
// token lives in the token store. Neither is ever logged or put in an exception's text.
//
// The client may be destroyed while operations run: each then ends when it
// next wakes, without touching the client again (sign-in operations with
// AuthFailure::unavailable, the data reads with nothing).
namespace quenrith {

struct AuthClientOptions {
    // Limit of the friends and world requests.
    std::chrono::milliseconds dataTimeout{10'000};
    // The longest silence of the server within any one request.
    std::chrono::milliseconds inactivity{30'000};
    // Monotonic, so a change of the system clock cannot stretch a token's life.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

// The handling of replies to the sign-in requests, as plain functions so it
// can be checked without a server.
//
// The failure an error reply names: the AuthFailure of a known text "code" in
// a JSON object body; otherwise slowDown for status 429 and unavailable for
// any other status. Never fails.
AuthFailure authFailureOf(const HttpResponse& reply) noexcept;

// The steps of accepting a token reply before its refresh token is stored:
// AuthException(authFailureOf(reply)) for any status but 200; then decodes
// the body, sets accessToken to its "accessToken", sets accessExpiry to
// clock() + "expiresInSeconds" - 60 s (the lifetime clamped to ten years
// either way), and gives its "refreshToken". A body that is not JSON is a
// FormatError, a missing or mistyped value a DataError; either ends the steps
// where it is met, keeping what the earlier steps set. No message quotes the
// body.
QString acceptTokenReply(const HttpResponse& reply, const std::function<std::chrono::steady_clock::time_point()>& clock,
    std::optional<QString>& accessToken, std::optional<std::chrono::steady_clock::time_point>& accessExpiry);

class AuthClient {
public:
    using Options = AuthClientOptions;

    // baseUri is absolute and its path ends in "/". No request is made. The
    // client never closes http.
    AuthClient(
        QUrl baseUri, std::unique_ptr<SecureTokens> tokens, std::shared_ptr<HttpClient> http, Options options = {});

    // Signs in; afterwards an access token is held and the new refresh token
    // stored. email comes trimmed; password as typed.
    QCoro::Task<void> logIn(QString email, QString password);

    // ("register" in the account server's terms.) Checks the input locally,
    // without any request: invalidEmail for an e-mail that, trimmed, is empty,
    // has a space or is not "x@y.z"-shaped; then weakPassword for a password
    // outside 10..200 UTF-16 code units. Then creates the account and signs in.
    QCoro::Task<void> register_(QString email, QString password, QString inviteCode);

    // Renews the sign-in from the stored refresh token. False when nothing is
    // stored or the server rejected the token ("invalid_token"; the store is
    // then cleared). Other failures pass unchanged and keep the store.
    // Renewals that overlap share one refresh request: the server rotates the
    // refresh token, so a second request with the same token would be refused.
    QCoro::Task<bool> resume();

    // The held access token while it is fresh; otherwise renews first.
    // sessionExpired when there is no sign-in to renew.
    QCoro::Task<QString> currentToken();

    // Revokes the refresh token on the server and forgets it locally. Fails
    // (unavailable) only when the server could not be told and the store
    // could not be cleared either.
    QCoro::Task<void> logOut();

    // Whether registration needs an invite code; true when the server cannot
    // be asked or answers with something that is not JSON. DataError for JSON
    // that is not an object with a boolean "inviteRequired".
    QCoro::Task<bool> inviteRequired();

    // A fresh game-session token. Renews once after a 401; every other final
    // status than 200 is sessionExpired.
    QCoro::Task<QString> gameSession();

    // Account data; best-effort as said above. email, myInvite and characters
    // use the held access token as it stands; friends renews it first.
    QCoro::Task<std::optional<QString>> email();
    QCoro::Task<std::optional<MyInvite>> myInvite();
    QCoro::Task<std::optional<QList<AccountCharacter>>> characters();
    QCoro::Task<std::optional<QList<Friend>>> friends();
    QCoro::Task<std::optional<WorldStatus>> world();
    QCoro::Task<std::optional<GameData>> gameData();

private:
    QUrl _resolve(const char* path) const;
    RequestLimits _limits(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
    HttpHeaders _bearer() const;

    QCoro::Task<HttpResponse> _post(const char* path, Json object);
    QCoro::Task<void> _start(const char* path, Json object);
    QCoro::Task<void> _accept(HttpResponse reply);
    QCoro::Task<HttpResponse> _askForGameSession();
    QCoro::Task<bool> _renew();
    static void _stopIfGone(const Lifetime::Watch& life);

    QUrl _baseUri;
    std::unique_ptr<SecureTokens> _tokens;
    std::shared_ptr<HttpClient> _http;
    Options _options;
    std::optional<QString> _accessToken;
    std::optional<std::chrono::steady_clock::time_point> _accessExpiry;
    std::shared_ptr<SharedOutcome<bool>> _renewal; // the refresh under way, if any
    Lifetime _life;
};

} // namespace quenrith
