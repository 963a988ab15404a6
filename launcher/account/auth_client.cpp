#include "account/auth_client.h"

#include "support/errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace quenrith {

namespace {

using std::chrono::seconds;

// A token counts as expired this long before the server says it expires.
constexpr seconds expiryMargin{60};
// Lifetimes are clamped to this, so a huge "expiresInSeconds" cannot overflow
// the clock's arithmetic.
constexpr std::int64_t longestLifetime = 10LL * 365 * 24 * 3600;

const HttpHeaders jsonContent{{"Content-Type", "application/json"}};

// The account server's replies are small JSON texts; a longer one fails like
// one that cannot be read.
constexpr qint64 replyLimit = 64 << 10;

QByteArray encode(const Json& object)
{
    return QByteArray::fromStdString(toJsonText(object));
}

// Decodes a reply that carries tokens. The parser's own message quotes the
// text it stopped at, which may be a token, so it is replaced.
Json decodeTokenReply(const HttpResponse& reply)
{
    try {
        return parseJson(reply.text().toStdString());
    } catch (const FormatError&) {
        throw FormatError("The account server's reply is not JSON");
    }
}

// One "@" with something before it, and after it something, a dot and
// something, none of them "@"; no space anywhere.
bool isUsableEmail(const QString& trimmed)
{
    static const QRegularExpression shape(QStringLiteral("^[^@]+@[^@]+\\.[^@]+$"));
    return !trimmed.isEmpty() && !trimmed.contains(u' ') && shape.match(trimmed).hasMatch();
}

// A request body: a JSON object of texts. Built outside the coroutines, since
// GCC 12 cannot keep brace-initialised literals alive across a co_await.
Json texts(std::initializer_list<std::pair<const char*, QString>> members)
{
    Json object = Json::object();
    for (const auto& [key, value] : members) {
        object[key] = value.toStdString();
    }
    return object;
}

} // namespace

AuthClient::AuthClient(
    QUrl baseUri, std::unique_ptr<SecureTokens> tokens, std::shared_ptr<HttpClient> http, Options options)
    : _baseUri(std::move(baseUri))
    , _tokens(std::move(tokens))
    , _http(std::move(http))
    , _options(std::move(options))
{
}

void AuthClient::_stopIfGone(const Lifetime::Watch& life)
{
    if (life.ended()) {
        throw AuthException(AuthFailure::unavailable);
    }
}

QUrl AuthClient::_resolve(const char* path) const
{
    return _baseUri.resolved(QUrl(QString::fromLatin1(path)));
}

RequestLimits AuthClient::_limits(std::optional<std::chrono::milliseconds> timeout) const
{
    return RequestLimits{.timeout = timeout, .inactivity = _options.inactivity, .maxBodyBytes = replyLimit};
}

HttpHeaders AuthClient::_bearer() const
{
    // Without an access token nothing is sent; the server answers 401.
    if (!_accessToken) {
        return {};
    }
    return {{"Authorization", "Bearer " + _accessToken->toUtf8()}};
}

QCoro::Task<HttpResponse> AuthClient::_post(const char* path, Json object)
{
    try {
        co_return co_await _http->post(_resolve(path), encode(object), jsonContent, _limits());
    } catch (const RecoverableError&) {
        throw AuthException(AuthFailure::unavailable);
    }
}

QCoro::Task<void> AuthClient::_start(const char* path, Json object)
{
    const Lifetime::Watch life = _life.watch();
    HttpResponse reply = co_await _post(path, std::move(object));
    _stopIfGone(life);
    co_await _accept(std::move(reply));
}

QString acceptTokenReply(const HttpResponse& reply, const std::function<std::chrono::steady_clock::time_point()>& clock,
    std::optional<QString>& accessToken, std::optional<std::chrono::steady_clock::time_point>& accessExpiry)
{
    if (reply.status != 200) {
        throw AuthException(authFailureOf(reply));
    }
    const Json body = decodeTokenReply(reply);
    asObject(body);
    accessToken = QString::fromStdString(stringAt(body, "accessToken"));
    const std::int64_t lifetime = std::clamp(integerAt(body, "expiresInSeconds"), -longestLifetime, longestLifetime);
    accessExpiry = clock() + seconds(lifetime) - expiryMargin;
    return QString::fromStdString(stringAt(body, "refreshToken"));
}

QCoro::Task<void> AuthClient::_accept(HttpResponse reply)
{
    const QString refreshToken = acceptTokenReply(reply, _options.clock, _accessToken, _accessExpiry);
    co_await _tokens->write(refreshToken);
}

AuthFailure authFailureOf(const HttpResponse& reply) noexcept
{
    const AuthFailure fallback = reply.status == 429 ? AuthFailure::slowDown : AuthFailure::unavailable;
    try {
        const Json body = parseJson(reply.text().toStdString());
        if (!body.is_object()) {
            return fallback;
        }
        const auto code = body.find("code");
        if (code == body.end() || !code->is_string()) {
            return fallback;
        }
        return authFailureForCode(code->get<std::string>()).value_or(fallback);
    } catch (...) {
        return fallback;
    }
}

QCoro::Task<void> AuthClient::logIn(QString email, QString password)
{
    Json body = texts({{"email", email}, {"password", password}});
    co_await _start("auth/login", std::move(body));
}

QCoro::Task<void> AuthClient::register_(QString email, QString password, QString inviteCode)
{
    const QString trimmed = email.trimmed();
    if (!isUsableEmail(trimmed)) {
        throw AuthException(AuthFailure::invalidEmail);
    }
    if (password.size() < 10 || password.size() > 200) {
        throw AuthException(AuthFailure::weakPassword);
    }
    Json body = texts({{"email", trimmed}, {"password", password}, {"inviteCode", inviteCode}});
    co_await _start("auth/register", std::move(body));
}

QCoro::Task<bool> AuthClient::resume()
{
    if (!_renewal || _renewal->isDone()) {
        _renewal = SharedOutcome<bool>::start(_renew());
    }
    const auto renewal = _renewal;
    co_await SharedOutcome<bool>::wait(renewal, std::nullopt);
    co_return renewal->value();
}

QCoro::Task<bool> AuthClient::_renew()
{
    const Lifetime::Watch life = _life.watch();
    const std::optional<QString> token = co_await _tokens->read();
    _stopIfGone(life);
    if (!token) {
        co_return false;
    }
    try {
        Json body = texts({{"refreshToken", *token}});
        co_await _start("auth/refresh", std::move(body));
        co_return true;
    } catch (const AuthException& error) {
        if (error.failure != AuthFailure::sessionExpired) {
            throw;
        }
    }
    _stopIfGone(life);
    try {
        co_await _tokens->clear();
    } catch (const RecoverableError&) {
        // The server has refused the token already; a stale entry is harmless.
    }
    co_return false;
}

QCoro::Task<QString> AuthClient::currentToken()
{
    // Copies: QCoro 0.8 moves from an lvalue given to co_return.
    if (_accessToken && _accessExpiry && _options.clock() < *_accessExpiry) {
        co_return QString(*_accessToken);
    }
    // Awaited on its own line: GCC 12 mishandles co_await inside a condition.
    const Lifetime::Watch life = _life.watch();
    const bool resumed = co_await resume();
    _stopIfGone(life);
    if (!resumed || !_accessToken) {
        throw AuthException(AuthFailure::sessionExpired);
    }
    co_return QString(*_accessToken);
}

QCoro::Task<void> AuthClient::logOut()
{
    const Lifetime::Watch life = _life.watch();
    const std::optional<QString> token = co_await _tokens->read();
    _stopIfGone(life);
    _accessToken.reset();
    _accessExpiry.reset();
    bool serverTold = true;
    if (token) {
        try {
            Json body = texts({{"refreshToken", *token}});
            co_await _post("auth/logout", std::move(body));
        } catch (const AuthException&) {
            serverTold = false;
        }
    }
    _stopIfGone(life);
    try {
        co_await _tokens->clear();
    } catch (const RecoverableError&) {
        if (!serverTold) {
            throw AuthException(AuthFailure::unavailable);
        }
    }
}

QCoro::Task<bool> AuthClient::inviteRequired()
{
    Json body;
    try {
        const HttpResponse reply = co_await _http->get(_resolve("auth/settings"), {}, _limits());
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        // When in doubt the registration form asks for an invite code.
        co_return true;
    }
    co_return boolAt(body, "inviteRequired");
}

QCoro::Task<HttpResponse> AuthClient::_askForGameSession()
{
    const Lifetime::Watch life = _life.watch();
    const std::optional<QString> token = co_await _tokens->read();
    _stopIfGone(life);
    HttpHeaders headers = _bearer();
    headers.append(jsonContent);
    const Json object = texts({{"refreshToken", token.value_or(QString())}});
    try {
        co_return co_await _http->post(_resolve("auth/game-session"), encode(object), headers, _limits());
    } catch (const RecoverableError&) {
        throw AuthException(AuthFailure::unavailable);
    }
}

QCoro::Task<QString> AuthClient::gameSession()
{
    const Lifetime::Watch life = _life.watch();
    HttpResponse reply = co_await _askForGameSession();
    _stopIfGone(life);
    if (reply.status == 401) {
        const bool resumed = co_await resume();
        _stopIfGone(life);
        if (resumed) {
            reply = co_await _askForGameSession();
        }
    }
    if (reply.status != 200) {
        throw AuthException(AuthFailure::sessionExpired);
    }
    co_return QString::fromStdString(stringAt(decodeTokenReply(reply), "refreshToken"));
}

} // namespace quenrith
