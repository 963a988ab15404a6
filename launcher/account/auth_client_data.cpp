// The account data reads of AuthClient: best-effort, so a panel stays empty
// instead of the launcher failing.
#include "account/auth_client.h"

#include "support/errors.h"

namespace quenrith {

namespace {

// A required text member: DataError when it is missing or not text.
QString requiredTextAt(const Json& object, std::string_view key)
{
    return QString::fromStdString(stringAt(object, key));
}

AccountCharacter characterOf(const Json& element)
{
    return AccountCharacter{
        .name = requiredTextAt(element, "name"),
        .isOnline = optionalBoolAt(element, "isOnline").value_or(false),
        .professionId = QString::fromStdString(optionalStringAt(element, "professionId").value_or(std::string())),
        .professionXp = optionalIntegerAt(element, "professionXp").value_or(0),
    };
}

// A friend entry, or nothing unless it is an object with a text "name";
// other values of the wrong type fall back to their defaults.
std::optional<Friend> friendOf(const Json& element)
{
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto name = element.find("name");
    if (name == element.end() || !name->is_string()) {
        return std::nullopt;
    }
    Friend entry{.name = QString::fromStdString(name->get<std::string>()), .isOnline = false, .professionId = {}};
    if (const auto online = element.find("isOnline"); online != element.end() && online->is_boolean()) {
        entry.isOnline = online->get<bool>();
    }
    if (const auto profession = element.find("professionId"); profession != element.end() && profession->is_string()) {
        entry.professionId = QString::fromStdString(profession->get<std::string>());
    }
    return entry;
}

} // namespace

QCoro::Task<std::optional<QString>> AuthClient::email()
{
    Json body;
    try {
        const HttpResponse reply = co_await _http->get(_resolve("auth/me"), _bearer(), _limits());
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
    const std::optional<std::string> address = optionalStringAt(body, "email");
    co_return address ? std::optional(QString::fromStdString(*address)) : std::nullopt;
}

QCoro::Task<std::optional<MyInvite>> AuthClient::myInvite()
{
    HttpResponse reply;
    Json body;
    try {
        reply = co_await _http->get(_resolve("auth/my-invite"), _bearer(), _limits());
        // Decoded whatever the status: an error reply that is not JSON gives nothing too.
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
    const std::optional<std::string> code = optionalStringAt(body, "code");
    if (reply.status != 200 || !code) {
        co_return std::nullopt;
    }
    co_return MyInvite{.code = QString::fromStdString(*code), .usesLeft = integerAt(body, "usesLeft")};
}

QCoro::Task<std::optional<QList<AccountCharacter>>> AuthClient::characters()
{
    Json body;
    try {
        const HttpResponse reply = co_await _http->get(_resolve("api/characters"), _bearer(), _limits());
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
    QList<AccountCharacter> list;
    for (const Json& element : asArray(body)) {
        list.append(characterOf(element));
    }
    co_return list;
}

QCoro::Task<std::optional<QList<Friend>>> AuthClient::friends()
{
    const Lifetime::Watch life = _life.watch();
    std::optional<QString> token;
    try {
        token = co_await currentToken();
    } catch (const std::exception&) {
        // Any failure of the renewal gives no list: also a renewal reply of
        // the wrong shape, which is a DataError. This read runs from a timer,
        // with no one above it to catch what it lets through.
        co_return std::nullopt;
    }
    if (life.ended()) {
        co_return std::nullopt;
    }
    Json body;
    try {
        const HttpHeaders headers{{"Authorization", "Bearer " + token->toUtf8()}};
        const HttpResponse reply = co_await _http->get(_resolve("api/friends"), headers, _limits(_options.dataTimeout));
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
    if (!body.is_object()) {
        co_return std::nullopt;
    }
    const auto entries = body.find("friends");
    if (entries == body.end() || !entries->is_array()) {
        co_return std::nullopt;
    }
    QList<Friend> list;
    for (const Json& element : *entries) {
        if (std::optional<Friend> entry = friendOf(element)) {
            list.append(*entry);
        }
    }
    co_return list;
}

QCoro::Task<std::optional<WorldStatus>> AuthClient::world()
{
    Json body;
    try {
        const HttpResponse reply = co_await _http->get(_resolve("auth/worlds"), {}, _limits(_options.dataTimeout));
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        body = parseJson(reply.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
    if (asArray(body).empty()) {
        co_return std::nullopt;
    }
    const Json& first = body.front();
    co_return WorldStatus{
        .name = requiredTextAt(first, "name"),
        .online = integerAt(first, "online"),
        .capacity = integerAt(first, "capacity"),
    };
}

QCoro::Task<std::optional<GameData>> AuthClient::gameData()
{
    co_return co_await GameData::fetch(_baseUri, _http);
}

} // namespace quenrith
