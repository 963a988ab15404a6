#pragma once

#include <QStringList>

// The schema of each database the store runs on, as versioned migrations:
// step i brings the schema from version i to i + 1. Steps are only ever
// appended, since existing databases hold the version they reached.
namespace quenrith::server {

QStringList sqliteMigrations();
QStringList postgresqlMigrations();

} // namespace quenrith::server
