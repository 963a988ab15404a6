/*
 * Answers API requests: finds the endpoint for a path and method, runs it against the accounts and
 * the store, and makes a JSON reply of the outcome. Routes::handle is the way in and calls
 * dispatch, whose handlers read their input through the helpers at the top. Those helpers throw
 * ApiError on bad input, so a handler reads as its successful path alone. handle turns exceptions
 * into error replies and then adds the store's retry count.
 */
#include "routes.h"

#include "support/json.h"

#include <QLoggingCategory>

#include <functional>
#include <map>

namespace quenrith::server {

namespace {

Q_LOGGING_CATEGORY(routesLog, "quenrith.server")

// Input that is not what an endpoint takes: not JSON, not an object, a
// missing key or one of another type.
ApiError badRequest()
{
    return ApiError(400, QStringLiteral("bad_request"));
}

// Fills in the status and body; callers set further fields, such as accountId or allow, on the
// reply they get back.
ApiReply jsonReply(const Json& value, int status = 200)
{
    return ApiReply{status, QByteArray::fromStdString(toJsonText(value)), {}};
}

// toStdString gives UTF-8, the encoding JSON text needs.
std::string text(const QString& value)
{
    return value.toStdString();
}

Json bodyObject(const ApiRequest& request)
{
    // The media type, without parameters such as a charset, must be JSON.
    const QByteArray mediaType = request.contentType.split(';').value(0).trimmed().toLower();
    // "Application/JSON; charset=utf-8" passes. A request without a content type gives an empty
    // name here and is refused before its body is parsed.
    if (mediaType != "application/json") {
        throw ApiError(415, QStringLiteral("unsupported_media_type"));
    }
    Json body;
    try {
        body = parseJson(request.body);
    } catch (const std::exception&) {
        // The parser's own message is dropped; the client sees the same code as for a missing key.
        throw badRequest();
    }
    if (!body.is_object()) {
        throw badRequest();
    }
    return body;
}

// Checks presence and type, not content: an empty string passes and is left to the callee to
// judge.
QString requiredText(const Json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string()) {
        throw badRequest();
    }
    return QString::fromStdString(found->get<std::string>());
}

// An optional text: absent or null give the empty text.
QString optionalText(const Json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw badRequest();
    }
    return QString::fromStdString(found->get<std::string>());
}

// A token is looked up by its hash, but one longer than any token can be is
// refused before that, as every input too long for what it names is.
QString token(QString value)
{
    // An empty text passes, which lets an omitted optional token through.
    if (value.size() > InputLimits::token) {
        throw badRequest();
    }
    return value;
}

// Takes the token out of "Bearer abc", giving "abc". A missing or different scheme is a 401, while
// an overlong token is a 400 from token(). The header is trimmed first, so "Bearer" with nothing
// after it is six characters long and refused; the result is never empty.
QString bearer(const ApiRequest& request)
{
    const QByteArray header = request.authorization.trimmed();
    // The scheme name is case-insensitive.
    if (header.size() < 7 || header.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0) {
        throw ApiError(401, QStringLiteral("invalid_token"));
    }
    return token(QString::fromLatin1(header.mid(7).trimmed()));
}

// Sign-in, registration and refresh share this shape, so a client can read all three replies
// alike.
Json tokenJson(const TokenReply& reply)
{
    return Json{{"accessToken", text(reply.accessToken)}, {"expiresInSeconds", reply.expiresInSeconds},
        {"refreshToken", text(reply.refreshToken)}};
}

// Without withXp the professionXp key is left out altogether, not sent as null. The account's own
// characters are listed with it, friends without.
Json characterJson(const Character& character, bool withXp)
{
    Json object{{"name", text(character.name)}, {"isOnline", character.isOnline},
        {"professionId", text(character.professionId)}};
    if (withXp) {
        object["professionXp"] = character.professionXp;
    }
    return object;
}

} // namespace

ApiReply errorReply(int status, const QString& code)
{
    return jsonReply(Json{{"code", text(code)}}, status);
}

// Needs the request because /health has a reply shape and status of its own: 503 with the
// database's state, where other paths get a 500 with an error code.
ApiReply storeUnavailableReply(const ApiRequest& request)
{
    if (request.path == QLatin1String("/health")) {
        return jsonReply(Json{{"database", "unavailable"}}, 503);
    }
    return errorReply(500, QStringLiteral("server_error"));
}

Routes::Routes(Store& store, Accounts& accounts)
    : store_(store)
    , accounts_(accounts)
{
}

// Handlers are tried from the top, so the one for std::exception must stay last or it would take
// failures meant for the more specific ones. Store and unexpected failures are logged with their
// text, but the client gets just a code.
ApiReply Routes::handle(const ApiRequest& request)
{
    ApiReply reply;
    try {
        reply = dispatch(request);
    } catch (const ApiError& refusal) {
        reply = errorReply(refusal.status, refusal.code);
    } catch (const StoreConflict& failure) {
        // Run again and met a conflict each time: nothing was done, and a
        // moment later it will most likely go through.
        qCWarning(routesLog) << "database conflict:" << failure.what();
        reply = errorReply(503, QStringLiteral("busy"));
        reply.retryAfterSeconds = 1;
    } catch (const StoreError& failure) {
        qCWarning(routesLog) << "database failure:" << failure.what();
        reply = errorReply(500, QStringLiteral("server_error"));
    } catch (const std::exception& failure) {
        qCWarning(routesLog) << "unexpected failure:" << failure.what();
        reply = errorReply(500, QStringLiteral("server_error"));
    }
    // Stands after the try block so that refused and failed requests report their retries too.
    reply.retries = store_.takeRetries();
    return reply;
}

// Looks the path up first and the method second, so an unknown path is a 404 whatever its method.
// Refusals thrown here or in a handler are left for handle to turn into replies.
ApiReply Routes::dispatch(const ApiRequest& request)
{
    using Handler = std::function<ApiReply(const ApiRequest&)>;
    // A path has one method; a second method for the same path would need another table layout.
    struct Endpoint {
        const char* method;
        Handler handler;
    };
    // Built anew on each call; the handlers capture this and are run before the call returns.
    const std::map<QString, Endpoint> endpoints{
        {QStringLiteral("/auth/login"),
            {"POST",
                [this](const ApiRequest& r) {
                    // C++ leaves open in which order the arguments below are evaluated. That does
                    // not show, as a fault in any of these inputs gives the same bad_request.
                    const Json body = bodyObject(r);
                    // A client may show the account's refresh token it holds:
                    // that opens sign-ins from a new address under attack.
                    return jsonReply(tokenJson(accounts_.logIn(requiredText(body, "email"),
                        requiredText(body, "password"), r.source, token(optionalText(body, "refreshToken")))));
                }}},
        {QStringLiteral("/auth/register"),
            {"POST",
                [this](const ApiRequest& r) {
                    // A missing inviteCode goes on as an empty text; the route does not check here
                    // whether one is required.
                    const Json body = bodyObject(r);
                    return jsonReply(tokenJson(accounts_.registerAccount(requiredText(body, "email"),
                        requiredText(body, "password"), optionalText(body, "inviteCode"), r.source)));
                }}},
        {QStringLiteral("/auth/refresh"),
            {"POST",
                [this](const ApiRequest& r) {
                    return jsonReply(tokenJson(accounts_.refresh(token(requiredText(bodyObject(r), "refreshToken")))));
                }}},
        {QStringLiteral("/auth/logout"),
            {"POST",
                [this](const ApiRequest& r) {
                    // The refresh token in the body is enough; no access token is asked for. The
                    // reply is an empty object, so the client still gets valid JSON.
                    accounts_.logOut(token(requiredText(bodyObject(r), "refreshToken")));
                    return jsonReply(Json::object());
                }}},
        {QStringLiteral("/auth/settings"),
            {"GET",
                [this](const ApiRequest&) {
                    // Takes no token, so a client can ask before it has an account.
                    return jsonReply(Json{{"inviteRequired", accounts_.inviteRequired()}});
                }}},
        {QStringLiteral("/auth/game-session"),
            {"POST",
                [this](const ApiRequest& r) {
                    // Read before the body, so a missing access token is a 401 even when the body
                    // is bad as well.
                    const QString access = bearer(r);
                    // The launcher sends its refresh token along; it is not
                    // needed, but must be text when present.
                    token(optionalText(bodyObject(r), "refreshToken"));
                    // The launcher reads the game-session token under this key.
                    return jsonReply(Json{{"refreshToken", text(accounts_.gameSession(access))}});
                }}},
        {QStringLiteral("/auth/me"),
            {"GET",
                [this](const ApiRequest& r) {
                    // authorise gives an account directly, with no empty result to test as
                    // checkGameSession has below.
                    const Account account = accounts_.authorise(bearer(r));
                    ApiReply reply = jsonReply(Json{{"email", text(account.email)}});
                    // The id travels beside the JSON, not in it; the client does not see it in the
                    // body.
                    reply.accountId = account.id;
                    return reply;
                }}},
        {QStringLiteral("/auth/my-invite"),
            {"GET",
                [this](const ApiRequest& r) {
                    const qint64 id = accounts_.authorise(bearer(r)).id;
                    const std::optional<Invite> invite = store_.inviteOf(id);
                    if (!invite) {
                        // Same status as an unknown path, but the code tells the two apart:
                        // no_invite here, not_found there.
                        throw ApiError(404, QStringLiteral("no_invite"));
                    }
                    ApiReply reply = jsonReply(Json{{"code", text(invite->code)}, {"usesLeft", invite->usesLeft}});
                    reply.accountId = id;
                    return reply;
                }}},
        {QStringLiteral("/api/characters"),
            {"GET",
                [this](const ApiRequest& r) {
                    const qint64 id = accounts_.authorise(bearer(r)).id;
                    // Starts as an array on purpose: a plain Json is null, and an account without
                    // characters would then get null in place of [].
                    Json list = Json::array();
                    for (const Character& character : store_.characters(id)) {
                        list.push_back(characterJson(character, true));
                    }
                    ApiReply reply = jsonReply(list);
                    reply.accountId = id;
                    return reply;
                }}},
        {QStringLiteral("/api/friends"),
            {"GET",
                [this](const ApiRequest& r) {
                    const qint64 id = accounts_.authorise(bearer(r)).id;
                    Json list = Json::array();
                    for (const Character& friendOf : store_.friends(id)) {
                        list.push_back(characterJson(friendOf, false));
                    }
                    ApiReply reply = jsonReply(Json{{"friends", std::move(list)}});
                    reply.accountId = id;
                    return reply;
                }}},
        {QStringLiteral("/auth/worlds"),
            {"GET",
                [this](const ApiRequest&) {
                    Json list = Json::array();
                    for (const World& world : store_.worlds()) {
                        list.push_back(
                            Json{{"name", text(world.name)}, {"online", world.online}, {"capacity", world.capacity}});
                    }
                    return jsonReply(list);
                }}},
        // The game asks whether the session it was started with is real.
        {QStringLiteral("/api/game-session/check"),
            {"POST",
                [this](const ApiRequest& r) {
                    // The token to check comes in the body under "session", not in the
                    // authorization header, and an unknown one gives an empty result.
                    const std::optional<Account> account
                        = accounts_.checkGameSession(token(requiredText(bodyObject(r), "session")));
                    if (!account) {
                        throw ApiError(401, QStringLiteral("invalid_token"));
                    }
                    Json names = Json::array();
                    for (const Character& character : store_.characters(account->id)) {
                        names.push_back(text(character.name));
                    }
                    ApiReply reply = jsonReply(Json{{"email", text(account->email)}, {"characters", std::move(names)}});
                    reply.accountId = account->id;
                    return reply;
                }}},
        // Whether this server's database answers: for a load balancer or a
        // monitor.
        {QStringLiteral("/health"),
            {"GET",
                [this](const ApiRequest& r) {
                    // The setting's value is thrown away; what counts is whether the read
                    // succeeds. The failure is caught here because handle would answer it with a
                    // 500 and not with the 503 of this endpoint.
                    try {
                        store_.setting(QStringLiteral("inviteRequired"));
                    } catch (const StoreError& failure) {
                        qCWarning(routesLog) << "health: the database does not answer:" << failure.what();
                        return storeUnavailableReply(r);
                    }
                    return jsonReply(Json{{"database", "ok"}});
                }}},
    };

    // The path must match exactly: "/health/" is not found.
    const auto endpoint = endpoints.find(request.path);
    if (endpoint == endpoints.end()) {
        throw ApiError(404, QStringLiteral("not_found"));
    }
    if (request.method != endpoint->second.method) {
        // Returned rather than thrown, because the reply handle makes from an ApiError carries a
        // status and code but no allowed method.
        ApiReply reply = errorReply(405, QStringLiteral("method_not_allowed"));
        reply.allow = endpoint->second.method;
        return reply;
    }
    return endpoint->second.handler(request);
}

} // namespace quenrith::server
