/*
 * Carries each HTTP request from its connection to a worker thread and the reply back again.
 * accept registers a connection under a number, handle picks a rate limiter and a pool by path and
 * method, and the worker's result returns through the event loop to answer, which looks the number
 * up again. Connections, limiters and the drain state are used only on the owner's thread and so
 * have no locks. closed is where a connection leaves the table and where a drain finds out that it
 * has finished.
 */
#include "account_server.h"

#include "accounts.h"
#include "client_source.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace quenrith::server {

namespace {

Q_LOGGING_CATEGORY(serverLog, "quenrith.server")

// What a worker thread keeps between requests.
struct Handlers : WorkerPool::Context {
    Handlers(std::unique_ptr<Store> opened, const ServerOptions& options)
        : store(std::move(opened))
        , accounts(*store, options)
        , routes(*store, accounts)
    {
    }
    // The order of these members matters: accounts refers to the store and routes to both, so they
    // are built in this order and destroyed in reverse.
    std::unique_ptr<Store> store;
    Accounts accounts;
    Routes routes;
};

// The match is exact, so a path such as /auth/login/ with a trailing slash is not a sign-in and
// falls under the read limits and pool.
bool isOneOf(const QString& path, std::initializer_list<const char*> paths)
{
    return std::any_of(paths.begin(), paths.end(), [&](const char* p) { return path == QLatin1String(p); });
}

bool isSignIn(const QString& path)
{
    return isOneOf(path, {"/auth/login", "/auth/register"});
}

bool isRenewal(const QString& path)
{
    return isOneOf(path, {"/auth/refresh", "/auth/logout", "/auth/game-session"});
}

// The path as it may stand in the log: no control characters, not too long.
QByteArray printable(const QString& path)
{
    // Cut before the conversion, so the limit is 200 UTF-16 units and the result may have more
    // bytes. Spaces are replaced too, because they separate the fields of a log line: "/a b"
    // becomes "/a?b".
    QByteArray out = path.left(200).toUtf8();
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ' ') {
            c = '?';
        }
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

} // namespace

// The limiters and pools read options_, not the moved-from parameter, which works because options_
// is declared before them. The hash queue holds threads times places per thread, so 2 threads with
// 4 places each let 8 requests wait. A product of 0 is raised to 1, because 0 is what the other
// pools pass for a queue without a limit of its own.
AccountServer::AccountServer(StoreOpener openStore, ServerOptions options, QObject* parent)
    : QObject(parent)
    , openStore_(std::move(openStore))
    , options_(std::move(options))
    , signInLimiter_(options_.signInRate.burst, options_.signInRate.perSecond)
    , renewalLimiter_(options_.renewalRate.burst, options_.renewalRate.perSecond)
    , readLimiter_(options_.readRate.burst, options_.readRate.perSecond)
    , hashPool_(std::make_unique<WorkerPool>(options_.hashThreads,
          static_cast<std::size_t>(std::max(1, options_.hashThreads * options_.hashQueuePerThread))))
    // Each connection has at most one request under way, so the connection
    // limit bounds these queues.
    , renewalPool_(std::make_unique<WorkerPool>(options_.renewalThreads, 0))
    , readPool_(std::make_unique<WorkerPool>(options_.readThreads, 0))
{
    uptime_.start();
    drainDeadline_.setSingleShot(true);
    connect(&drainDeadline_, &QTimer::timeout, this, [this] {
        // A copy, since closed removes entries from connections_ while the connections are being
        // ended.
        const auto left = connections_.values();
        for (HttpConnection* connection : left) {
            connection->abort();
        }
    });
}

AccountServer::~AccountServer()
{
    // Workers first: they post their replies to this object.
    hashPool_.reset();
    renewalPool_.reset();
    readPool_.reset();
    // The table is emptied before the connections are deleted, so a closed call made during a
    // deletion finds nothing to delete a second time.
    const auto left = connections_.values();
    connections_.clear();
    qDeleteAll(left);
}

quint16 AccountServer::start(const QHostAddress& address, quint16 port)
{
    auto* listener = new QTcpServer(this);
    if (!listener->listen(address, port)) {
        delete listener;
        return 0;
    }
    // Set only once listening has succeeded, so a failed start leaves listener_ null.
    listener_ = listener;
    connect(listener_, &QTcpServer::newConnection, this, &AccountServer::accept);
    return listener_->serverPort();
}

void AccountServer::accept()
{
    // One newConnection signal may stand for several waiting connections, so all of them are
    // taken.
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        if (connections_.size() >= options_.maxConnections || drained_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Numbers are not reused, so a late reply can never reach a newer connection by mistake.
        const quint64 id = nextConnectionId_++;
        HttpLimits limits{options_.maxHeaderBytes, options_.maxBodyBytes, options_.headerTimeout, options_.bodyTimeout,
            options_.idleTimeout};
        auto* connection = new HttpConnection(
            socket, limits, [this, id](HttpConnection& c, HttpRequest request) { handle(c, id, std::move(request)); },
            [this, id](HttpConnection&) { closed(id); }, this);
        // Registered before start, so that a callback made from within start already finds it in
        // the table.
        connections_.insert(id, connection);
        connection->start();
    }
}

void AccountServer::closed(quint64 connectionId)
{
    HttpConnection* connection = connections_.take(connectionId);
    if (connection) {
        // Deleted later because this runs inside a callback made by the connection itself.
        connection->deleteLater();
    }
    if (drained_ && connections_.isEmpty()) {
        drainDeadline_.stop();
        // The replacement does nothing but is not empty: done runs once, and accept goes on
        // refusing connections after the drain.
        std::function<void()> done = std::exchange(drained_, [] {});
        done();
    }
}

void AccountServer::drain(std::function<void()> done)
{
    // Set before any connection is told to drain, so that a connection closing at once is already
    // counted towards the end.
    drained_ = std::move(done);
    if (listener_) {
        listener_->close();
    }
    drainDeadline_.start(options_.drainTimeout);
    const auto open = connections_.values();
    for (HttpConnection* connection : open) {
        connection->drain();
    }
    if (connections_.isEmpty()) {
        // Numbers start at 1, so 0 removes nothing and only runs the check for the end of the
        // drain. If that end was already reached in the loop above, the call is harmless.
        closed(0);
    }
}

QString AccountServer::sourceOf(const HttpConnection& connection, const HttpRequest& request) const
{
    const QHostAddress peer = connection.peer();
    // The header is believed only from the configured proxy, since any other client could write
    // whatever it likes there. A missing or malformed value falls back to the peer's own address.
    if (options_.trustProxy && peer.isEqual(options_.proxy, QHostAddress::TolerantConversion)) {
        const QHostAddress named(QString::fromLatin1(request.header("X-Real-IP")));
        if (!named.isNull()) {
            return clientSource(named);
        }
    }
    return clientSource(peer);
}

void AccountServer::handle(HttpConnection& connection, quint64 id, HttpRequest request)
{
    const qint64 started = uptime_.nsecsElapsed();

    ApiRequest call;
    call.method = request.method;
    call.path = request.path;
    call.contentType = request.header("Content-Type");
    call.authorization = request.header("Authorization");
    call.body = std::move(request.body);
    call.source = sourceOf(connection, request);

    const bool post = call.method == "POST";
    const Kind kind = post && isSignIn(call.path) ? Kind::hash
        : post && isRenewal(call.path)            ? Kind::renewal
                                                  : Kind::read;
    // The limiter goes by path alone, whereas the pool also needs a POST: a GET of /auth/login
    // uses up sign-in allowance but runs on the read pool.
    RateLimiter& limiter = isSignIn(call.path) ? signInLimiter_ : isRenewal(call.path) ? renewalLimiter_ : readLimiter_;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const RateLimiter::Admission admission = limiter.allow(call.source, now);
    if (!admission.allowed) {
        // No body: the client tells a rate limit from a refusal by that.
        connection.reply(HttpReply{429, {}, {{"Retry-After", QByteArray::number(admission.retryAfterSeconds)}}});
        log(call, 429, started, 0);
        return;
    }

    WorkerPool& pool = kind == Kind::hash ? *hashPool_ : kind == Kind::renewal ? *renewalPool_ : *readPool_;
    // The job copies the request and takes the connection's number, not the connection, which may
    // be gone before a worker gets to it.
    const bool queued = pool.submit([this, id, call, kind, started](std::unique_ptr<WorkerPool::Context>& slot) {
        ApiReply reply;
        try {
            // The slot stays with the worker between jobs, so the database is opened by its first
            // request. If opening throws, the slot stays empty and the next request tries again.
            if (!slot) {
                slot = std::make_unique<Handlers>(openStore_(), options_);
            }
            if (kind == Kind::hash && options_.beforeHash) {
                options_.beforeHash();
            }
            reply = static_cast<Handlers&>(*slot).routes.handle(call);
            // A conflict's 503 (it says when to come back) leaves the
            // connection as sound as it was.
            if (reply.status >= 500 && reply.retryAfterSeconds == 0) {
                // The database failed this request, perhaps by dropping the
                // connection (a restart, a fail-over): the next request on
                // this thread opens a new one instead of failing on it too.
                slot.reset();
            }
        } catch (const std::exception& failure) {
            qCWarning(serverLog) << "no database connection:" << failure.what();
            reply = storeUnavailableReply(call);
        }
        // Queued onto this object's thread, the only one that may touch connections_.
        QMetaObject::invokeMethod(
            this, [this, id, call, reply, started] { answer(id, call, reply, started); }, Qt::QueuedConnection);
    });
    if (!queued) {
        // Every hash thread is busy and enough wait already: waiting longer
        // helps nobody, so say at once when to come back.
        const ApiReply busy = errorReply(503, QStringLiteral("busy"));
        connection.reply(HttpReply{503, busy.body, {{"Retry-After", "1"}}});
        log(call, 503, started, 0);
    }
}

void AccountServer::answer(quint64 connectionId, const ApiRequest& call, const ApiReply& reply, qint64 startedNs)
{
    // Logged before the lookup, so a request whose client has left still gets its line.
    log(call, reply.status, startedNs, reply.accountId, reply.retries);
    HttpConnection* connection = connections_.value(connectionId);
    if (!connection) {
        return; // the client hung up meanwhile
    }
    HttpReply out{reply.status, reply.body, {}};
    if (!reply.allow.isEmpty()) {
        out.headers.append({"Allow", reply.allow});
    }
    if (reply.retryAfterSeconds > 0) {
        out.headers.append({"Retry-After", QByteArray::number(reply.retryAfterSeconds)});
    }
    connection->reply(out);
}

// One line per request; never a token, password or e-mail (the path is all
// of the request it shows). retries=N when its transaction met a conflict
// and ran again.
void AccountServer::log(const ApiRequest& call, int status, qint64 startedNs, qint64 accountId, int retries)
{
    // The start was taken in handle, so the time includes waiting in the queue: 12,340,000 ns is
    // shown as 12.3ms.
    const double ms = static_cast<double>(uptime_.nsecsElapsed() - startedNs) / 1e6;
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' ' + call.method
        + ' ' + printable(call.path) + ' ' + QByteArray::number(status) + ' ' + QByteArray::number(ms, 'f', 1)
        + "ms account=" + (accountId > 0 ? QByteArray::number(accountId) : "-")
        + (retries > 0 ? " retries=" + QByteArray::number(retries) : QByteArray());
    if (options_.log) {
        options_.log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.constData());
    }
}

} // namespace quenrith::server
