/*
 * Fetches the news feed and reduces it to posts fit to show. fetchNews passes the body of a 200
 * reply to parseNews, which runs the elements through checkedPost in feed order and keeps those
 * that pass. The page and picture addresses are built here from the slug and the base, not taken
 * from the feed.
 */
#include "account/news.h"

#include "support/errors.h"
#include "support/http_client.h"
#include "support/json.h"

#include <QRegularExpression>

namespace quenrith {

namespace {

// Whole-text matches: anchoredPattern, since "$" would also match before a
// final line break ("hello\n"). Built once.
const QRegularExpression& _slugPattern()
{
    // One to 41 characters, the first not a hyphen. With no slash, dot or colon allowed, a slug
    // can't lead out of "devlog/" or name another host.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9-]{0,40}")));
    return pattern;
}

const QRegularExpression& _datePattern()
{
    // [0-9], not \d: only ASCII digits.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    return pattern;
}

// The member's text, when it is text; nothing for any other value, since a
// bad field of the feed is dropped, not an error.
std::optional<QString> textIfAny(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

bool isTrue(const Json& object, const char* key)
{
    // Only a JSON true counts: the text "true", the number 1 and a missing member all give false.
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<NewsPost> checkedPost(const Json& element, const QUrl& base)
{
    if (!element.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> slug = textIfAny(element, "slug");
    if (!slug || !_slugPattern().match(*slug).hasMatch()) {
        return std::nullopt;
    }
    std::optional<QString> title = textIfAny(element, "title");
    // Slug and title are the required fields, so a bad one drops the whole post; the checks
    // further down only leave their own field empty.
    if (!title || title->isEmpty() || title->size() > 80) {
        return std::nullopt;
    }

    NewsPost post;
    post.title = std::move(*title);
    const QString page = QStringLiteral("devlog/") + *slug;
    if (isTrue(element, "picture")) {
        // "small" matters only together with "picture". The slug "patch-1" with both gives
        // "devlog/patch-1-small.webp".
        const QString picture
            = page + (isTrue(element, "small") ? QStringLiteral("-small.webp") : QStringLiteral(".webp"));
        post.pictureUri = base.resolved(QUrl(picture));
    }
    // A milestone that is too long is left out rather than cut.
    if (std::optional<QString> milestone = textIfAny(element, "milestone"); milestone && milestone->size() <= 12) {
        post.milestone = std::move(*milestone);
    }
    if (std::optional<QString> date = textIfAny(element, "date"); date && _datePattern().match(*date).hasMatch()) {
        post.date = std::move(*date);
    }
    post.link = base.resolved(QUrl(page));
    return post;
}

} // namespace

QList<NewsPost> parseNews(const QString& text, const QUrl& base)
{
    Json feed;
    try {
        feed = parseJson(text.toUtf8());
    } catch (const FormatError&) {
        return {};
    }
    if (!feed.is_object()) {
        return {};
    }
    const auto posts = feed.find("posts");
    if (posts == feed.end() || !posts->is_array()) {
        return {};
    }
    QList<NewsPost> result;
    for (const Json& element : *posts) {
        // The limit counts posts kept, not elements read: with three bad ones among the first
        // twelve, the twelfth is still taken.
        if (result.size() >= maxNewsPosts) {
            break;
        }
        if (std::optional<NewsPost> post = checkedPost(element, base)) {
            result.append(std::move(*post));
        }
    }
    return result;
}

// The parameters are taken by value because the coroutine still needs base after it has been
// suspended, when a caller's own object might be gone.
QCoro::Task<QList<NewsPost>> fetchNews(std::shared_ptr<HttpClient> client, QUrl base, std::chrono::milliseconds timeout)
{
    try {
        const HttpResponse response
            = co_await client->get(base.resolved(QUrl(QStringLiteral("devlog/feed.json"))), {}, timeout);
        if (response.status != 200) {
            co_return QList<NewsPost>();
        }
        co_return parseNews(response.text(), base);
    } catch (const RecoverableError&) {
        co_return QList<NewsPost>();
    }
}

} // namespace quenrith
