/*
 * Builds the SQLite schema as an ordered list of SQL statements, oldest first, and runs none of
 * them itself. Tables come first in their early form, and later entries add columns, indexes and
 * further tables, so the final shape of a table such as tokens is its CREATE plus the ALTERs below
 * it. Accounts are the root: tokens, invites, characters, friends and known sources refer to them
 * and go with them by cascade, which SQLite carries out only on a connection where foreign_keys is
 * on.
 */
#include "schema.h"

namespace quenrith::server {

// The order is part of the result, since an entry may need what an earlier one made: the index
// tokens_parent names a column that the ALTER just before it adds. Each column added later is NOT
// NULL with a default, because SQLite refuses such a column without one; rows already there take
// the default, so an older account reads created_at 0.
QStringList sqliteMigrations()
{
    // UNIQUE compares text case-sensitively here, so a@x and A@x would be two accounts unless
    // e-mails arrive in lower case. The two login tables have no reference to accounts, which lets
    // them count e-mails that have none. An invite's owner_id may be NULL, and such an invite
    // outlives every account.
    return {
        QStringLiteral(R"(CREATE TABLE accounts (
        id INTEGER PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        failed_logins INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0))"),
        QStringLiteral(R"(CREATE TABLE tokens (
        hash TEXT PRIMARY KEY,
        kind INTEGER NOT NULL,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        family TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used INTEGER NOT NULL DEFAULT 0))"),
        QStringLiteral("CREATE INDEX tokens_family ON tokens(family)"),
        QStringLiteral("CREATE INDEX tokens_expiry ON tokens(expires_at)"),
        QStringLiteral(R"(CREATE TABLE invites (
        code TEXT PRIMARY KEY,
        uses_left INTEGER NOT NULL,
        owner_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE))"),
        QStringLiteral("CREATE INDEX invites_owner ON invites(owner_id)"),
        QStringLiteral(R"(CREATE TABLE characters (
        id INTEGER PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name TEXT NOT NULL UNIQUE,
        is_online INTEGER NOT NULL DEFAULT 0,
        profession_id TEXT NOT NULL DEFAULT '',
        profession_xp INTEGER NOT NULL DEFAULT 0))"),
        QStringLiteral(R"(CREATE TABLE friends (
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        character_id INTEGER NOT NULL REFERENCES characters(id) ON DELETE CASCADE,
        PRIMARY KEY (account_id, character_id)))"),
        QStringLiteral(R"(CREATE TABLE worlds (
        position INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        online INTEGER NOT NULL,
        capacity INTEGER NOT NULL))"),
        QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        // Sign-in attempts per e-mail (known or not) and address; a success
        // removes its row. accounts.failed_logins and locked_until are unused.
        QStringLiteral(R"(CREATE TABLE login_attempts (
        email TEXT NOT NULL,
        source TEXT NOT NULL,
        attempts INTEGER NOT NULL,
        window_start INTEGER NOT NULL,
        PRIMARY KEY (email, source)))"),
        QStringLiteral("CREATE INDEX login_attempts_window ON login_attempts(window_start)"),
        QStringLiteral("ALTER TABLE accounts ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE accounts ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE tokens ADD COLUMN used_at INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE tokens ADD COLUMN parent TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("CREATE INDEX tokens_parent ON tokens(parent)"),
        QStringLiteral("CREATE INDEX tokens_account ON tokens(account_id)"),
        // A refresh token whose renewal was done again within the grace time.
        QStringLiteral("ALTER TABLE tokens ADD COLUMN superseded INTEGER NOT NULL DEFAULT 0"),
        // Failed sign-ins per e-mail from all addresses, in a window of their own.
        QStringLiteral(R"(CREATE TABLE login_failures (
        email TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        window_start INTEGER NOT NULL))"),
        QStringLiteral("CREATE INDEX login_failures_window ON login_failures(window_start)"),
        // The sources that signed an account in, and when they last did.
        QStringLiteral(R"(CREATE TABLE known_sources (
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        source TEXT NOT NULL,
        last_seen INTEGER NOT NULL,
        PRIMARY KEY (account_id, source)))"),
        QStringLiteral("CREATE INDEX known_sources_seen ON known_sources(last_seen)"),
    };
}

} // namespace quenrith::server
