#pragma once

#include "accounts.h"
#include "rate_limiter.h"
#include "routes.h"
#include "server_options.h"
#include "store.h"

#include <QAbstractHttpServer>

// The account server on HTTP: the rate limit (429 without a body), the body
// size limit (413), then the routes. Requests are answered one at a time on
// the thread that owns the server.
namespace quenrith::server {

class AccountServer : public QAbstractHttpServer {
public:
    AccountServer(Store& store, ServerOptions options, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString callerOf(const QHttpServerRequest& request) const;

    ServerOptions options_;
    Accounts accounts_;
    Routes routes_;
    RateLimiter limiter_;
};

} // namespace quenrith::server
