#pragma once

#include "support/http_connection.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace quenrith {

// The open connections of one HttpClient: idle ones are kept per origin and
// reused; close() drops every one, idle or busy.
class HttpConnectionPool {
public:
    struct Answer {
        std::shared_ptr<HttpConnection> connection;
        HttpConnection::Head head;
    };

    // Sends a GET for url on an idle connection to its origin, or a new one,
    // and reads the answer's head before the deadline. A reused connection
    // that the server closed before answering is replaced once.
    QCoro::Task<Answer> get(QUrl url, HttpHeaders headers, std::chrono::steady_clock::time_point deadline);

    // Takes back a connection whose answer was read to its end.
    void giveBack(std::shared_ptr<HttpConnection> connection);

    void close();

private:
    std::shared_ptr<HttpConnection> takeIdle(const QUrl& origin);

    std::vector<std::shared_ptr<HttpConnection>> idle_;
    std::vector<std::weak_ptr<HttpConnection>> live_;
    bool closed_ = false;
};

} // namespace quenrith
