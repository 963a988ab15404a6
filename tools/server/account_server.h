#pragma once

#include "http_connection.h"
#include "rate_limiter.h"
#include "routes.h"
#include "server_options.h"
#include "store.h"
#include "worker_pool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpServer;

// The account server on HTTP. The thread that owns it only reads requests,
// applies the rate limits and writes replies; the routes run on worker
// threads, each with its own database connection: sign-ins and
// registrations (a password hash each) on a bounded pool that answers 503
// with Retry-After when it is full, renewals on a second pool and
// everything else on a third, so neither a hash nor a locked database holds
// up another kind of request. Each request is logged in one line.
namespace quenrith::server {

class AccountServer : public QObject {
public:
    // Opens a database connection; called once on each worker thread.
    using StoreOpener = std::function<std::unique_ptr<Store>()>;

    AccountServer(StoreOpener openStore, ServerOptions options, QObject* parent = nullptr);
    // Drops requests not yet started and waits for the running ones.
    ~AccountServer() override;

    // Listens on address and port (0: any free one); gives the port, or 0
    // when it cannot listen.
    quint16 start(const QHostAddress& address, quint16 port);

    // Stops accepting connections, answers the requests under way (for at
    // most options.drainTimeout), closes every connection, then calls done.
    void drain(std::function<void()> done);

private:
    enum class Kind { hash, renewal, read };

    void accept();
    void handle(HttpConnection& connection, quint64 id, HttpRequest request);
    void answer(quint64 connectionId, const ApiRequest& call, const ApiReply& reply, qint64 startedNs);
    void log(const ApiRequest& call, int status, qint64 startedNs, qint64 accountId, int retries = 0);
    void closed(quint64 connectionId);
    QString sourceOf(const HttpConnection& connection, const HttpRequest& request) const;

    const StoreOpener openStore_;
    const ServerOptions options_;
    RateLimiter signInLimiter_;
    RateLimiter renewalLimiter_;
    RateLimiter readLimiter_;
    std::unique_ptr<WorkerPool> hashPool_;
    std::unique_ptr<WorkerPool> renewalPool_;
    std::unique_ptr<WorkerPool> readPool_;
    QTcpServer* listener_ = nullptr;
    QHash<quint64, HttpConnection*> connections_;
    quint64 nextConnectionId_ = 1;
    QElapsedTimer uptime_;
    std::function<void()> drained_;
    QTimer drainDeadline_;
};

} // namespace quenrith::server
