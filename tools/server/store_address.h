#pragma once

#include "sql_store.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// Which database a server or an admin command opens, as its options name it:
// an SQLite file (--db FILE) or a PostgreSQL database
// (--database postgresql://USER@HOST:PORT/NAME).
namespace quenrith::server {

// A database address that cannot be used.
class AddressError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct StoreAddress {
    QString sqliteFile;
    std::optional<PostgresTarget> postgres;
};

// postgresql://USER@HOST:PORT/NAME (or postgres://); ?host=/FOLDER&port=N
// name a unix socket's folder (and port) instead. A password in the address
// is refused: a command line is visible to every local user. AddressError
// otherwise.
PostgresTarget postgresTarget(const QString& url);

// The first line of file, the password. AddressError when it cannot be read
// or is empty.
QString readPasswordFile(const QString& file);

// One connection, migrated; StoreError when it cannot be opened.
std::unique_ptr<Store> openStore(const StoreAddress& address);

} // namespace quenrith::server
