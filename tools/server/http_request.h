#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <variant>

// One HTTP/1.x request head as the account server takes it: a request line
// with an origin-form target, header lines ended by CRLF, and a body whose
// size only Content-Length gives (no chunked bodies).
namespace quenrith::server {

struct HttpRequest {
    QByteArray method;
    QString path; // percent-decoded, without the query
    int minorVersion = 1; // HTTP/1.0 or HTTP/1.1
    QList<QPair<QByteArray, QByteArray>> headers;
    qsizetype contentLength = 0;
    QByteArray body;

    // The first header of that name (any case), trimmed; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // Whether the client keeps the connection for another request: HTTP/1.1
    // unless it says "close", HTTP/1.0 only when it asks for keep-alive.
    bool keepAlive() const;
    bool expectsContinue() const;
};

// A request the server answers with status and then closes the connection.
struct HttpRefusal {
    int status = 400;
};

// Parses a request head: everything before the empty line, without it.
std::variant<HttpRequest, HttpRefusal> parseRequestHead(const QByteArray& head);

} // namespace quenrith::server
