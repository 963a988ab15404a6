#include "sql_store.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace quenrith::server {

namespace {

// Each step brings the schema from its index to the next version. Steps are
// only ever appended.
const char* const migrations[] = {
    R"(CREATE TABLE accounts (
        id INTEGER PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        failed_logins INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE tokens (
        hash TEXT PRIMARY KEY,
        kind INTEGER NOT NULL,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        family TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used INTEGER NOT NULL DEFAULT 0))",
    "CREATE INDEX tokens_family ON tokens(family)",
    "CREATE INDEX tokens_expiry ON tokens(expires_at)",
    R"(CREATE TABLE invites (
        code TEXT PRIMARY KEY,
        uses_left INTEGER NOT NULL,
        owner_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE))",
    "CREATE INDEX invites_owner ON invites(owner_id)",
    R"(CREATE TABLE characters (
        id INTEGER PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name TEXT NOT NULL UNIQUE,
        is_online INTEGER NOT NULL DEFAULT 0,
        profession_id TEXT NOT NULL DEFAULT '',
        profession_xp INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE friends (
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        character_id INTEGER NOT NULL REFERENCES characters(id) ON DELETE CASCADE,
        PRIMARY KEY (account_id, character_id)))",
    R"(CREATE TABLE worlds (
        position INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        online INTEGER NOT NULL,
        capacity INTEGER NOT NULL))",
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

QAtomicInteger<quint64> connectionCount;

} // namespace

// Begins on construction, rolls back unless committed.
class SqlStore::Transaction {
public:
    explicit Transaction(QSqlDatabase& db)
        : db_(db)
    {
        if (!db_.transaction()) {
            throw StoreError("cannot begin a transaction: " + db_.lastError().text().toStdString());
        }
    }
    ~Transaction()
    {
        if (!done_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        if (!db_.commit()) {
            throw StoreError("cannot commit: " + db_.lastError().text().toStdString());
        }
        done_ = true;
    }

private:
    QSqlDatabase& db_;
    bool done_ = false;
};

namespace {

QSqlQuery run(QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        throw StoreError("cannot prepare a statement: " + query.lastError().text().toStdString());
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        throw StoreError("a statement failed: " + query.lastError().text().toStdString());
    }
    return query;
}

// Constraint violations (a taken e-mail or name) are answers, not failures.
std::optional<QSqlQuery> runUnlessConflict(QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        throw StoreError("cannot prepare a statement: " + query.lastError().text().toStdString());
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        if (query.lastError().nativeErrorCode() == QLatin1String("2067")
            || query.lastError().nativeErrorCode() == QLatin1String("1555")
            || query.lastError().nativeErrorCode() == QLatin1String("19")) {
            return std::nullopt; // SQLITE_CONSTRAINT_UNIQUE / _PRIMARYKEY / _CONSTRAINT
        }
        throw StoreError("a statement failed: " + query.lastError().text().toStdString());
    }
    return query;
}

// A null QString would be bound as SQL NULL.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

Account accountFrom(const QSqlQuery& query)
{
    Account account;
    account.id = query.value(0).toLongLong();
    account.email = query.value(1).toString();
    account.passwordHash = query.value(2).toString();
    account.lockedUntil = query.value(3).toLongLong();
    return account;
}

Character characterFrom(const QSqlQuery& query)
{
    Character character;
    character.name = query.value(0).toString();
    character.isOnline = query.value(1).toBool();
    character.professionId = query.value(2).toString();
    character.professionXp = query.value(3).toLongLong();
    return character;
}

} // namespace

SqlStore::SqlStore(const QString& file)
    : connection_(QStringLiteral("quenrith-store-%1").arg(connectionCount.fetchAndAddRelaxed(1)))
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid()) {
        throw StoreError("the Qt SQLite driver is missing");
    }
    db_.setDatabaseName(file);
    // Other server processes may hold the write lock for a moment.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        throw StoreError("cannot open the database: " + db_.lastError().text().toStdString());
    }
    run(db_, QStringLiteral("PRAGMA journal_mode = WAL"));
    run(db_, QStringLiteral("PRAGMA foreign_keys = ON"));
    migrate();
}

SqlStore::~SqlStore()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

void SqlStore::migrate()
{
    // Every connection after the first finds the schema up to date: it then
    // takes no write lock, so opening one never waits for another writer.
    {
        QSqlQuery current(db_);
        if (current.exec(QStringLiteral("SELECT version FROM schema_version")) && current.next()
            && current.value(0).toLongLong() == static_cast<qint64>(std::size(migrations))) {
            return;
        }
    }
    Transaction transaction(db_);
    run(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    QSqlQuery current = run(db_, QStringLiteral("SELECT version FROM schema_version"));
    qint64 version = 0;
    if (current.next()) {
        version = current.value(0).toLongLong();
    } else {
        run(db_, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
    }
    const qint64 known = static_cast<qint64>(std::size(migrations));
    if (version > known) {
        throw StoreError("the database was made by a newer server");
    }
    for (qint64 step = version; step < known; ++step) {
        run(db_, QString::fromLatin1(migrations[step]));
    }
    run(db_, QStringLiteral("UPDATE schema_version SET version = ?"), {known});
    transaction.commit();
}

std::optional<QString> SqlStore::setting(const QString& key)
{
    QSqlQuery query = run(db_, QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key});
    return query.next() ? std::optional(query.value(0).toString()) : std::nullopt;
}

void SqlStore::setSetting(const QString& key, const QString& value)
{
    Transaction transaction(db_);
    run(db_, QStringLiteral("DELETE FROM settings WHERE key = ?"), {key});
    run(db_, QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?)"), {key, value});
    transaction.commit();
}

std::optional<Account> SqlStore::accountByEmail(const QString& email)
{
    QSqlQuery query = run(
        db_, QStringLiteral("SELECT id, email, password_hash, locked_until FROM accounts WHERE email = ?"), {email});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

std::optional<Account> SqlStore::accountById(qint64 id)
{
    QSqlQuery query
        = run(db_, QStringLiteral("SELECT id, email, password_hash, locked_until FROM accounts WHERE id = ?"), {id});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

CreateOutcome SqlStore::createAccount(const QString& email, const QString& passwordHash,
    const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses)
{
    Transaction transaction(db_);
    if (inviteCode) {
        // One statement, so two servers cannot both take the last use.
        const QSqlQuery used
            = run(db_, QStringLiteral("UPDATE invites SET uses_left = uses_left - 1 WHERE code = ? AND uses_left > 0"),
                {*inviteCode});
        if (used.numRowsAffected() != 1) {
            return CreateOutcome::invalidInvite;
        }
    }
    const auto inserted = runUnlessConflict(
        db_, QStringLiteral("INSERT INTO accounts (email, password_hash) VALUES (?, ?)"), {email, passwordHash});
    if (!inserted) {
        return CreateOutcome::emailTaken;
    }
    const qint64 id = inserted->lastInsertId().toLongLong();
    run(db_, QStringLiteral("INSERT INTO invites (code, uses_left, owner_id) VALUES (?, ?, ?)"),
        {ownInvite, ownInviteUses, id});
    transaction.commit();
    return CreateOutcome::created;
}

bool SqlStore::addFailedLogin(qint64 accountId, int maxFailures, qint64 lockUntil)
{
    Transaction transaction(db_);
    run(db_, QStringLiteral("UPDATE accounts SET failed_logins = failed_logins + 1 WHERE id = ?"), {accountId});
    QSqlQuery count = run(db_, QStringLiteral("SELECT failed_logins FROM accounts WHERE id = ?"), {accountId});
    const bool locks = count.next() && count.value(0).toInt() >= maxFailures;
    if (locks) {
        run(db_, QStringLiteral("UPDATE accounts SET failed_logins = 0, locked_until = ? WHERE id = ?"),
            {lockUntil, accountId});
    }
    transaction.commit();
    return locks;
}

void SqlStore::clearFailedLogins(qint64 accountId)
{
    run(db_, QStringLiteral("UPDATE accounts SET failed_logins = 0, locked_until = 0 WHERE id = ?"), {accountId});
}

void SqlStore::addToken(const TokenRecord& token)
{
    run(db_,
        QStringLiteral(
            "INSERT INTO tokens (hash, kind, account_id, family, expires_at, used) VALUES (?, ?, ?, ?, ?, ?)"),
        {token.hash, static_cast<int>(token.kind), token.accountId, token.family, token.expiresAt, token.used ? 1 : 0});
}

std::optional<TokenRecord> SqlStore::token(TokenKind kind, const QString& hash)
{
    QSqlQuery query = run(db_,
        QStringLiteral("SELECT account_id, family, expires_at, used FROM tokens WHERE hash = ? AND kind = ?"),
        {hash, static_cast<int>(kind)});
    if (!query.next()) {
        return std::nullopt;
    }
    TokenRecord token;
    token.hash = hash;
    token.kind = kind;
    token.accountId = query.value(0).toLongLong();
    token.family = query.value(1).toString();
    token.expiresAt = query.value(2).toLongLong();
    token.used = query.value(3).toBool();
    return token;
}

bool SqlStore::markUsed(const QString& hash)
{
    const QSqlQuery query
        = run(db_, QStringLiteral("UPDATE tokens SET used = 1 WHERE hash = ? AND kind = ? AND used = 0"),
            {hash, static_cast<int>(TokenKind::refresh)});
    return query.numRowsAffected() == 1;
}

void SqlStore::endFamily(const QString& family)
{
    run(db_, QStringLiteral("DELETE FROM tokens WHERE family = ?"), {family});
}

void SqlStore::purgeExpired(qint64 now)
{
    run(db_, QStringLiteral("DELETE FROM tokens WHERE expires_at <= ?"), {now});
}

void SqlStore::addInvite(const QString& code, int uses, std::optional<qint64> ownerId)
{
    Transaction transaction(db_);
    run(db_, QStringLiteral("DELETE FROM invites WHERE code = ?"), {code});
    run(db_, QStringLiteral("INSERT INTO invites (code, uses_left, owner_id) VALUES (?, ?, ?)"),
        {code, uses, ownerId ? QVariant(*ownerId) : QVariant()});
    transaction.commit();
}

std::optional<Invite> SqlStore::inviteOf(qint64 accountId)
{
    QSqlQuery query = run(db_,
        QStringLiteral("SELECT code, uses_left FROM invites WHERE owner_id = ? ORDER BY code LIMIT 1"), {accountId});
    if (!query.next()) {
        return std::nullopt;
    }
    return Invite{query.value(0).toString(), query.value(1).toInt()};
}

bool SqlStore::addCharacter(qint64 accountId, const Character& character)
{
    return runUnlessConflict(db_,
        QStringLiteral("INSERT INTO characters (account_id, name, is_online, profession_id, profession_xp) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {accountId, text(character.name), character.isOnline ? 1 : 0, text(character.professionId),
            character.professionXp})
        .has_value();
}

QList<Character> SqlStore::characters(qint64 accountId)
{
    QSqlQuery query = run(db_,
        QStringLiteral("SELECT name, is_online, profession_id, profession_xp FROM characters "
                       "WHERE account_id = ? ORDER BY id"),
        {accountId});
    QList<Character> found;
    while (query.next()) {
        found.append(characterFrom(query));
    }
    return found;
}

bool SqlStore::addFriend(qint64 accountId, const QString& characterName)
{
    QSqlQuery character = run(db_, QStringLiteral("SELECT id FROM characters WHERE name = ?"), {characterName});
    if (!character.next()) {
        return false;
    }
    const qint64 characterId = character.value(0).toLongLong();
    // Adding a friend twice changes nothing.
    runUnlessConflict(
        db_, QStringLiteral("INSERT INTO friends (account_id, character_id) VALUES (?, ?)"), {accountId, characterId});
    return true;
}

QList<Character> SqlStore::friends(qint64 accountId)
{
    QSqlQuery query = run(db_,
        QStringLiteral("SELECT c.name, c.is_online, c.profession_id, c.profession_xp FROM friends f "
                       "JOIN characters c ON c.id = f.character_id WHERE f.account_id = ? ORDER BY c.name"),
        {accountId});
    QList<Character> found;
    while (query.next()) {
        found.append(characterFrom(query));
    }
    return found;
}

void SqlStore::setWorld(const World& world)
{
    // The reference server runs one world.
    Transaction transaction(db_);
    run(db_, QStringLiteral("DELETE FROM worlds"));
    run(db_, QStringLiteral("INSERT INTO worlds (position, name, online, capacity) VALUES (0, ?, ?, ?)"),
        {world.name, world.online, world.capacity});
    transaction.commit();
}

QList<World> SqlStore::worlds()
{
    QSqlQuery query = run(db_, QStringLiteral("SELECT name, online, capacity FROM worlds ORDER BY position"));
    QList<World> found;
    while (query.next()) {
        found.append(World{query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    }
    return found;
}

} // namespace quenrith::server
