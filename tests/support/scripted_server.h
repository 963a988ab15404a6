#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

namespace quenrith::testing {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One scripted answer of the test server.
struct ScriptedReply {
    ScriptedReply(int status = 200, QByteArray body = {}, Headers headers = {})
        : status(status)
        , headers(std::move(headers))
        , body(std::move(body))
    {
    }

    int status = 200;
    Headers headers;
    QByteArray body;

    // Content-Length to announce; by default the body's size. Announcing more
    // or fewer bytes than the body has tests truncated and overlong bodies.
    std::optional<qint64> announcedLength;
    bool omitLength = false; // no Content-Length: the body ends when the connection closes

    std::chrono::milliseconds headerDelay{0}; // wait before the status line
    qint64 chunkSize = 0; // 0: the body in one write
    std::chrono::milliseconds chunkDelay{0}; // pause between chunks

    // After this many body bytes, stop sending: for stallFor, then go on; or
    // forever when stallFor is not given.
    std::optional<qint64> stallAfter;
    std::optional<std::chrono::milliseconds> stallFor;

    // After this many body bytes, drop the connection.
    std::optional<qint64> dropAfter;

    bool neverAnswer = false; // read the request, then send nothing at all

    // Answer "Range: bytes=N-" (N inside the body) as a file server does:
    // 206, a Content-Range, and the body from byte N.
    bool ranges = false;

    // Keep the connection open after the body for the next request, instead
    // of announcing and doing a close.
    bool keepAlive = false;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    Headers headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A scripted HTTP/1.1 server on 127.0.0.1 and a free port. Each path has a
// queue of replies: every request takes the next one, and the last one stays
// for all later requests. Paths without replies answer 404. Every request is
// recorded. One request per connection, unless a reply keeps it alive.
class ScriptedServer : public QObject {
public:
    ScriptedServer();
    ~ScriptedServer() override;

    quint16 port() const;
    // The server's address with the given path, e.g. url("/a/b").
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void reply(const QByteArray& path, ScriptedReply reply);
    void replies(const QByteArray& path, QList<ScriptedReply> replies);
    // A function that answers every request whose path has no queue.
    void fallback(std::function<ScriptedReply(const RecordedRequest&)> answer);

    const QList<RecordedRequest>& requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { requests_.clear(); }

    // How many body bytes the server has written so far, on all connections.
    qint64 bodyBytesSent() const { return bodyBytesSent_; }

    // How many connections clients have opened so far.
    int connectionCount() const { return connectionCount_; }
    // Drops every open connection, as a server does with idle ones.
    void dropConnections();

private:
    struct Connection;
    void accept();
    void readFrom(std::shared_ptr<Connection> connection);
    void answer(std::shared_ptr<Connection> connection, const RecordedRequest& request);
    void sendBody(std::shared_ptr<Connection> connection);

    QTcpServer server_;
    QMap<QByteArray, std::deque<ScriptedReply>> queues_;
    std::function<ScriptedReply(const RecordedRequest&)> fallback_;
    QList<RecordedRequest> requests_;
    int connectionCount_ = 0;
    qint64 bodyBytesSent_ = 0;
};

} // namespace quenrith::testing
