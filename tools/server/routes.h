#pragma once

#include "accounts.h"
#include "store.h"

#include <QByteArray>
#include <QString>

// The account server's HTTP API as plain values: a request in, a reply out.
// Every failure becomes a reply: a refusal the client knows by its "code", a
// 4xx for input that is not what the endpoint takes (too long included,
// before anything reaches the database), a 503 with Retry-After when the
// database kept settling conflicts with other transactions, a 500 when it
// fails. Nothing here throws.
namespace quenrith::server {

struct ApiRequest {
    QByteArray method; // "GET", "POST", ...
    QString path; // absolute, "/auth/login"
    QByteArray contentType;
    QByteArray authorization;
    QByteArray body;
    QString source;
};

struct ApiReply {
    int status = 200;
    QByteArray body; // JSON text; empty for a reply without a body
    QByteArray allow; // the Allow header of a 405
    qint64 accountId = 0; // the account the request acted for, when known (for the log)
    int retryAfterSeconds = 0; // the Retry-After header, when not 0
    int retries = 0; // transactions run again after a conflict (for the log)
};

class Routes {
public:
    Routes(Store& store, Accounts& accounts);

    ApiReply handle(const ApiRequest& request);

private:
    ApiReply dispatch(const ApiRequest& request);

    Store& store_;
    Accounts& accounts_;
};

// The error reply {"code": code}.
ApiReply errorReply(int status, const QString& code);
// The reply to request when no database connection can be opened.
ApiReply storeUnavailableReply(const ApiRequest& request);

} // namespace quenrith::server
