#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// The developers' news posts (the devlog): "devlog/feed.json" on the server,
// {"posts":[{"slug","title","milestone"?,"date"?,"picture"?,"small"?}, ...]}.
// The feed is untrusted: every field is checked against fixed patterns and
// lengths, bad posts are dropped and bad optional fields emptied, silently.
// Reading the news never fails; no news is an empty list.
namespace quenrith {

class HttpClient;

// One checked post.
struct NewsPost {
    // 1 to 80 UTF-16 code units, as given (not trimmed).
    QString title;
    // At most 12 UTF-16 code units; empty when the post has none.
    QString milestone;
    // "YYYY-MM-DD" (ASCII digits, calendar not checked), or empty.
    QString date;
    // "devlog/<slug>.webp", or "devlog/<slug>-small.webp" for the small
    // variant, resolved against the server base; none without a picture.
    std::optional<QUrl> pictureUri;
    // The post's page, "devlog/<slug>" resolved against the server base.
    QUrl link;

    bool operator==(const NewsPost&) const = default;
};

// At most this many posts are kept, in the feed's order.
inline constexpr int maxNewsPosts = 9;
inline constexpr std::chrono::milliseconds newsTimeout{10'000};

// GETs the feed from base (the server base address, ending in "/") within
// timeout and parses it. Any status but 200, no connection, a time-out or a
// body that can't be decoded give an empty list. The read shares the client,
// so the caller may drop its own hold while it runs.
QCoro::Task<QList<NewsPost>> fetchNews(
    std::shared_ptr<HttpClient> client, QUrl base, std::chrono::milliseconds timeout = newsTimeout);

// The checked posts of the feed's JSON text, at most maxNewsPosts; posts
// after the last one kept are not looked at. Text that is not JSON, or JSON
// of another shape, gives an empty list.
QList<NewsPost> parseNews(const QString& text, const QUrl& base);

} // namespace quenrith
