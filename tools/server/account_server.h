#pragma once

#include "accounts.h"
#include "rate_limiter.h"
#include "routes.h"
#include "server_options.h"
#include "store.h"

#include <QAbstractHttpServer>

// The account server on HTTP: the rate limit (429 without a body), the body
// size limit (413), then the routes. Requests are answered one at a time on
// the thread that owns the server. The HTTP layer keeps a whole request in
// memory before it is handled, so a connection that sends more than
// maxConnectionBytes in all is cut off while it sends.
namespace quenrith::server {

class AccountServer : public QAbstractHttpServer {
public:
    AccountServer(Store& store, ServerOptions options, QObject* parent = nullptr);

    // Listens on address and port (0: any free one); gives the port, or 0
    // when it cannot listen.
    quint16 start(const QHostAddress& address, quint16 port);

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
