/*
 * Plays scripted HTTP replies to clients, driven by socket signals and timers on the event loop. A
 * new socket gets a Connection; readFrom gathers bytes until one request is complete, answer picks
 * its reply and writes the head, and sendBody writes the body piece by piece, calling itself
 * through a timer. With keep-alive, sendBody resets the Connection and hands control back to
 * readFrom. The callbacks share the Connection, which can outlive its socket, so the delayed steps
 * check the socket first.
 */
#include "scripted_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quenrith::testing {

// Names match without regard to case, and the first of several equal headers wins.
std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

struct ScriptedServer::Connection {
    // Becomes null once the socket is deleted, which pending timers rely on to notice that the
    // client has gone.
    QPointer<QTcpSocket> socket;
    QByteArray received;
    // Set from a complete request until its reply is finished; meanwhile new bytes are stored but
    // not parsed.
    bool answered = false;
    ScriptedReply reply;
    qint64 sent = 0; // body bytes written so far
    bool stalled = false; // the stall has happened
    qsizetype requestSize = 0; // bytes of the request being answered
};

namespace {

// Turns a whole-body reply into the answer to "bytes=N-", when it asks for that.
void answerRange(ScriptedReply& reply, const std::optional<QByteArray>& range)
{
    // Only the open-ended form counts: "bytes=0-99" leaves the whole-body reply as it is.
    if (!range || !range->startsWith("bytes=") || !range->endsWith('-')) {
        return;
    }
    bool number = false;
    // "bytes=4-" loses its first 6 characters and the last one, leaving "4". For "bytes=-" nothing
    // is left, the conversion fails and the reply stays whole.
    const qint64 from = range->sliced(6).chopped(1).toLongLong(&number);
    const qint64 size = reply.body.size();
    if (!number || from < 0 || from >= size) {
        return;
    }
    // With a body of 10 bytes and from = 4 the header reads "bytes 4-9/10" and 6 bytes remain; the
    // last position is inclusive, hence size - 1.
    reply.status = 206;
    reply.headers.append({"Content-Range",
        "bytes " + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size)});
    reply.body = reply.body.sliced(from);
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ScriptedServer::ScriptedServer()
{
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("The scripted server cannot listen: %s", qPrintable(server_.errorString()));
    }
}

ScriptedServer::~ScriptedServer()
{
    server_.close();
}

quint16 ScriptedServer::port() const
{
    return server_.serverPort();
}

QUrl ScriptedServer::url(const QString& path) const
{
    // The path goes in last, so percent escapes in it are not taken for place markers.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ScriptedServer::reply(const QByteArray& path, ScriptedReply reply)
{
    // Replaces whatever was still queued for this path.
    queues_[path] = {std::move(reply)};
}

void ScriptedServer::replies(const QByteArray& path, QList<ScriptedReply> replies)
{
    // An empty list leaves an empty queue, which answer treats like a path without one.
    queues_[path] = std::deque<ScriptedReply>(replies.begin(), replies.end());
}

void ScriptedServer::fallback(std::function<ScriptedReply(const RecordedRequest&)> answer)
{
    fallback_ = std::move(answer);
}

QList<RecordedRequest> ScriptedServer::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests_) {
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

void ScriptedServer::accept()
{
    // One signal may stand for several waiting connections, so take them all.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // As a child of this object the socket can be found by dropConnections.
        socket->setParent(this);
        ++connectionCount_;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedServer::dropConnections()
{
    // The loop runs over a list of its own, and deleteLater keeps each socket alive until control
    // is back in the event loop.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        socket->abort();
    }
}

void ScriptedServer::readFrom(std::shared_ptr<Connection> connection)
{
    connection->received += connection->socket->readAll();
    if (connection->answered) {
        return;
    }
    // A request may arrive in several reads; until it is complete nothing is recorded and the next
    // read parses again from the start.
    const qsizetype headerEnd = connection->received.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = connection->received.left(headerEnd).split('\n');
    RecordedRequest request;
    // value() yields an empty array for a missing part, so a short request line does not stop the
    // server.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = value.toLongLong();
        }
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (connection->received.size() - bodyStart < length) {
        return;
    }
    request.body = connection->received.mid(bodyStart, length);
    connection->answered = true;
    // Headers and body together, so that sendBody can later cut off exactly this request and keep
    // what came after it.
    connection->requestSize = bodyStart + length;
    requests_.append(request);
    answer(connection, request);
}

void ScriptedServer::answer(std::shared_ptr<Connection> connection, const RecordedRequest& request)
{
    const QByteArray path = request.path;
    auto queue = queues_.find(path);
    if (queue != queues_.end() && !queue->empty()) {
        // Copied, because the range handling changes the reply and the queued one may serve again.
        // Queued replies A, B give A, B, B for three requests.
        connection->reply = queue->front();
        if (queue->size() > 1) {
            queue->pop_front();
        }
    } else if (fallback_) {
        connection->reply = fallback_(request);
    } else {
        connection->reply = ScriptedReply(404, "not found");
    }
    if (connection->reply.ranges) {
        answerRange(connection->reply, request.header("Range"));
    }
    const ScriptedReply& reply = connection->reply;
    // answered stays true, so further bytes on this connection are stored and never parsed.
    if (reply.neverAnswer) {
        return;
    }
    QPointer<QTcpSocket> socket = connection->socket;
    // Even a zero delay goes through the event loop, and the client may disconnect before the
    // timer fires.
    QTimer::singleShot(reply.headerDelay, this, [this, socket, connection] {
        if (!socket) {
            return;
        }
        const ScriptedReply& reply = connection->reply;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonOf(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        if (!reply.omitLength) {
            head += "Content-Length: " + QByteArray::number(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
        }
        head += reply.keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
        socket->write(head);
        sendBody(connection);
    });
}

void ScriptedServer::sendBody(std::shared_ptr<Connection> connection)
{
    QPointer<QTcpSocket> socket = connection->socket;
    if (!socket) {
        return;
    }
    const ScriptedReply& reply = connection->reply;
    const qint64 total = reply.body.size();
    // Tested before the normal end: dropAfter equal to the body size aborts after the last byte
    // instead of closing in order. A larger value is never reached.
    if (reply.dropAfter && connection->sent >= *reply.dropAfter) {
        socket->abort();
        return;
    }
    if (reply.stallAfter && !connection->stalled && connection->sent >= *reply.stallAfter) {
        // Marks the stall as used, so the call after stallFor passes this check. Without stallFor
        // no timer is set and the connection just stays open.
        connection->stalled = true;
        if (reply.stallFor) {
            QTimer::singleShot(*reply.stallFor, this, [this, connection] { sendBody(connection); });
        }
        return;
    }
    if (connection->sent >= total) {
        if (!reply.keepAlive) {
            socket->disconnectFromHost();
            return;
        }
        // Ready for the next request on this connection, which may already be here.
        connection->received.remove(0, connection->requestSize);
        connection->answered = false;
        connection->sent = 0;
        connection->stalled = false;
        // The next request may already be in received, and no new readyRead would announce it.
        readFrom(connection);
        return;
    }
    // The piece is cut so that sent lands exactly on each limit. For 10 bytes, chunkSize 4 and
    // stallAfter 6, the writes are 4 and 2, then the stall, then 4.
    qint64 size = reply.chunkSize > 0 ? reply.chunkSize : total - connection->sent;
    size = std::min(size, total - connection->sent);
    if (reply.stallAfter && !connection->stalled) {
        size = std::min(size, *reply.stallAfter - connection->sent);
    }
    if (reply.dropAfter) {
        size = std::min(size, *reply.dropAfter - connection->sent);
    }
    socket->write(reply.body.mid(connection->sent, size));
    socket->flush();
    connection->sent += size;
    bodyBytesSent_ += size;
    // The call after the last piece is the one that finds the body complete and closes or resets
    // the connection.
    QTimer::singleShot(reply.chunkDelay, this, [this, connection] { sendBody(connection); });
}

} // namespace quenrith::testing
