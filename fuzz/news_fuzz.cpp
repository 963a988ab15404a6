// parseNews against any feed text. Byte 0 picks the server base (bits 0-1)
// and whether the rest is decoded as UTF-8 or Latin-1 (bit 2), as a reply
// body would be; the rest is the feed. The reader must never fail, and every
// post it gives must hold:
// - at most nine posts, in the feed's order, exactly those the rules accept
//   (checked here by the rules' own words, without regular expressions);
// - a title of 1 to 80 UTF-16 code units, a milestone of at most 12, a date
//   that is empty or four digits, "-", two digits, "-", two digits;
// - a page address that is the base followed by "devlog/" and the slug, on
//   the base's scheme, host and port, and a picture address that is the page
//   address followed by ".webp" or "-small.webp".
#include "account/news.h"
#include "contract.h"
#include "fuzz_targets.h"
#include "support/errors.h"
#include "support/json.h"

#include <array>

namespace {

using namespace quenrith;
using fuzz::require;

const std::array<const char*, 4> bases = {
    "https://play.korvessan.example/",
    "https://cdn.korvessan.example/game/v1/",
    "https://127.0.0.1:8443/",
    "http://127.0.0.1:8080/api/",
};

bool isSlug(const std::string& text)
{
    if (text.empty() || text.size() > 41 || text[0] == '-') {
        return false;
    }
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

bool isDate(const QString& text)
{
    if (text.size() != 10) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool holds = (i == 4 || i == 7) ? c == u'-' : (c >= u'0' && c <= u'9');
        if (!holds) {
            return false;
        }
    }
    return true;
}

std::optional<QString> textAt(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

bool isTrue(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The posts the rules accept, with the base written out as text.
QList<NewsPost> expectedPosts(const QString& text, const QString& base)
{
    QList<NewsPost> posts;
    Json feed;
    try {
        feed = parseJson(text.toUtf8());
    } catch (const FormatError&) {
        return posts;
    }
    if (!feed.is_object() || !feed.contains("posts") || !feed["posts"].is_array()) {
        return posts;
    }
    for (const Json& element : feed["posts"]) {
        if (posts.size() == 9) {
            break;
        }
        if (!element.is_object()) {
            continue;
        }
        const auto slug = element.find("slug");
        if (slug == element.end() || !slug->is_string() || !isSlug(slug->get<std::string>())) {
            continue;
        }
        const std::optional<QString> title = textAt(element, "title");
        if (!title || title->isEmpty() || title->size() > 80) {
            continue;
        }
        NewsPost post;
        post.title = *title;
        const QString page = base + QStringLiteral("devlog/") + QString::fromStdString(slug->get<std::string>());
        post.link = QUrl(page);
        if (isTrue(element, "picture")) {
            post.pictureUri
                = QUrl(page + (isTrue(element, "small") ? QStringLiteral("-small.webp") : QStringLiteral(".webp")));
        }
        if (const std::optional<QString> milestone = textAt(element, "milestone");
            milestone && milestone->size() <= 12) {
            post.milestone = *milestone;
        }
        if (const std::optional<QString> date = textAt(element, "date"); date && isDate(*date)) {
            post.date = *date;
        }
        posts.append(post);
    }
    return posts;
}

void checkAddress(const QUrl& address, const QUrl& base)
{
    require(address.isValid() && address.scheme() == base.scheme() && address.host() == base.host()
            && address.port() == base.port() && address.userInfo().isEmpty() && !address.hasQuery()
            && !address.hasFragment(),
        "a news address that leaves the server");
    require(address.toString().startsWith(base.toString() + QStringLiteral("devlog/")),
        "a news address outside the base's devlog folder");
}

} // namespace

int quenrith::fuzz::news(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QString baseText = QString::fromLatin1(bases[data[0] & 3]);
    const QUrl base(baseText);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = (data[0] & 4) != 0 ? QString::fromLatin1(body) : QString::fromUtf8(body);

    QList<NewsPost> posts;
    try {
        posts = parseNews(text, base);
    } catch (...) {
        broken("parseNews threw");
    }
    require(posts.size() <= maxNewsPosts, "more than nine posts");
    for (const NewsPost& post : posts) {
        require(!post.title.isEmpty() && post.title.size() <= 80, "a post title of the wrong length");
        require(post.milestone.size() <= 12, "a milestone longer than 12");
        require(post.date.isEmpty() || isDate(post.date), "a date of the wrong shape");
        checkAddress(post.link, base);
        if (post.pictureUri) {
            checkAddress(*post.pictureUri, base);
            const QString page = post.link.toString();
            require(post.pictureUri->toString() == page + QStringLiteral(".webp")
                    || post.pictureUri->toString() == page + QStringLiteral("-small.webp"),
                "a picture address that is not the post's own");
        }
    }
    require(posts == expectedPosts(text, baseText), "posts that differ from what the rules accept");
    return 0;
}
