#pragma once

#include "server/sql_store.h"

#include <QString>

// A throw-away PostgreSQL cluster for the server tests: made with initdb in a
// private temporary folder the first time a test asks for a database, run as
// the unprivileged user nobody when the tests run as root (PostgreSQL refuses
// root; otherwise as the user running them), reachable only
// through a unix socket in that folder. A watchdog process stops it and
// removes the folder once this test process is gone, however it ended.
namespace quenrith::testing {

class PostgresCluster {
public:
    // The one cluster of this process, started on first use. Throws
    // std::runtime_error when it cannot be started.
    static PostgresCluster& instance();

    // A new, empty database in the cluster.
    server::PostgresTarget freshDatabase();
    // The same as a --database URL.
    static QString url(const server::PostgresTarget& target);

private:
    PostgresCluster();

    QString folder_;
    int databases_ = 0;
};

} // namespace quenrith::testing
