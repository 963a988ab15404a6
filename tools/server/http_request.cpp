/*
 * Turns the raw bytes of a request head into an HttpRequest, or into the status to refuse it with.
 * parseRequestHead checks the line ends, the request line, the header syntax and then the headers
 * that frame the body, and returns at the first failure, so a caller gets a whole request or none.
 * The helpers above it judge single bytes and values. header(), keepAlive() and expectsContinue()
 * read the list the parser filled.
 */
#include "http_request.h"

#include <QUrl>

#include <algorithm>
#include <string_view>

namespace quenrith::server {

namespace {

// Plain ASCII ranges keep the answer free of the locale; bytes from 0x80 up fail.
bool isTokenChar(char c)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || extra.find(c) != std::string_view::npos;
}

// all_of is true for an empty range, so emptiness needs its own test.
bool isToken(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible ASCII, spaces and tabs; anything else in a header value (CR, LF,
// NUL) could split or hide a header.
bool isFieldValue(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative and fail the range test; as they
        // are, they pass.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// Compares whole list items: "Upgrade, Close" has "close", but "closed" does not.
bool listHas(const QByteArray& list, const char* item)
{
    for (const QByteArray& part : list.split(',')) {
        if (part.trimmed().compare(item, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::keepAlive() const
{
    // An absent header gives an empty list with neither word in it, so the version's default
    // decides.
    const QByteArray connection = header("Connection");
    if (minorVersion == 0) {
        return listHas(connection, "keep-alive");
    }
    return !listHas(connection, "close");
}

bool HttpRequest::expectsContinue() const
{
    return minorVersion >= 1 && header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
}

std::variant<HttpRequest, HttpRefusal> parseRequestHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    // The last line may lack its CR, as the head can end before it; the address comparison picks
    // out that line.
    for (const QByteArray& line : lines) {
        if (!line.endsWith('\r') && &line != &lines.back()) {
            return HttpRefusal{400}; // a bare LF
        }
    }
    const auto withoutCr = [](const QByteArray& line) { return line.endsWith('\r') ? line.chopped(1) : line; };

    HttpRequest request;
    // Two spaces in a row make an empty fourth part, so they are refused too.
    const QList<QByteArray> parts = withoutCr(lines.front()).split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')) {
        return HttpRefusal{400};
    }
    if (parts[2] == "HTTP/1.1") {
        request.minorVersion = 1;
    } else if (parts[2] == "HTTP/1.0") {
        request.minorVersion = 0;
    } else if (parts[2].startsWith("HTTP/")) {
        return HttpRefusal{505};
    } else {
        return HttpRefusal{400};
    }
    request.method = parts[0];
    const QByteArray target = parts[1];
    if (!isFieldValue(target) || target.contains(' ') || target.contains('\t')) {
        return HttpRefusal{400};
    }
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?c=1" gives "/a?b".
    request.path
        = QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));

    bool sawLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // No colon, an empty name, or white space before the colon (which
        // proxies may read differently) is refused.
        if (colon <= 0 || !isToken(line.left(colon))) {
            return HttpRefusal{400};
        }
        // Only the first colon divides, so "Host: a:80" keeps the value "a:80".
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isFieldValue(value)) {
            return HttpRefusal{400};
        }
        request.headers.append({line.left(colon), value});
    }

    for (const auto& [name, value] : request.headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            return HttpRefusal{501}; // bodies come with a Content-Length only
        }
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Digits only, as toLongLong would also take a sign; it clears ok itself when the
            // number overflows.
            bool ok = !value.isEmpty()
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qlonglong length = ok ? value.toLongLong(&ok) : 0;
            // Two different lengths could frame the request two ways.
            if (!ok || (sawLength && length != request.contentLength)) {
                return HttpRefusal{400};
            }
            request.contentLength = static_cast<qsizetype>(length);
            sawLength = true;
        }
    }
    if (request.minorVersion == 1 && request.header("Host").isEmpty()) {
        return HttpRefusal{400};
    }
    return request;
}

} // namespace quenrith::server
