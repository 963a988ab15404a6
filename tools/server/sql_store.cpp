#include "sql_store.h"

#include "schema.h"

#include <QAtomicInteger>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenrith::server {

namespace {

QAtomicInteger<quint64> connectionCount;

} // namespace

namespace {

// A transaction that meets a conflict runs again at most this often.
constexpr int maxRetries = 3;

// PostgreSQL ended the transaction to settle a conflict: a serialization
// failure or a deadlock. Anything else is a failure.
[[noreturn]] void fail(const char* what, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    const std::string text = std::string(what) + ": " + error.text().toStdString();
    if (code == QLatin1String("40001") || code == QLatin1String("40P01")) {
        throw StoreConflict(text);
    }
    throw StoreError(text);
}

void exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        fail("a statement failed", query.lastError());
    }
}

} // namespace

// Begins on construction, rolls back unless committed. The outermost one is
// a transaction (on SQLite one that takes the write lock at once, so a read
// followed by a write never finds the snapshot stale; on PostgreSQL one at
// its default isolation, read committed); inner ones are savepoints, which
// on PostgreSQL also end the aborted state a failed statement leaves.
class SqlStore::Transaction {
public:
    explicit Transaction(SqlStore& store)
        : store_(store)
        , level_(store.depth_)
    {
        exec(store_.db_,
            level_ > 0                                  ? savepoint(QStringLiteral("SAVEPOINT"))
                : store_.dialect_ == SqlDialect::sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                        : QStringLiteral("BEGIN"));
        ++store_.depth_;
    }
    ~Transaction()
    {
        --store_.depth_;
        if (done_) {
            return;
        }
        // Errors here change nothing: a failed commit may have ended the
        // transaction already.
        QSqlQuery query(store_.db_);
        if (level_ == 0) {
            query.exec(QStringLiteral("ROLLBACK"));
        } else {
            query.exec(savepoint(QStringLiteral("ROLLBACK TO")));
            query.exec(savepoint(QStringLiteral("RELEASE")));
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        exec(store_.db_, level_ == 0 ? QStringLiteral("COMMIT") : savepoint(QStringLiteral("RELEASE")));
        done_ = true;
    }

private:
    QString savepoint(const QString& verb) const { return verb + QStringLiteral(" step%1").arg(level_); }

    SqlStore& store_;
    const int level_;
    bool done_ = false;
};

// The result of a kept statement, freed when it goes: the statement is then
// ready to run again, and on SQLite holds no read snapshot meanwhile.
class SqlStore::Rows {
public:
    explicit Rows(QSqlQuery& query)
        : query_(&query)
    {
    }
    ~Rows()
    {
        if (query_ != nullptr) {
            query_->finish();
        }
    }
    Rows(Rows&& other) noexcept
        : query_(std::exchange(other.query_, nullptr))
    {
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    Rows& operator=(Rows&&) = delete;

    bool next() { return query_->next(); }
    QVariant value(int column) const { return query_->value(column); }
    int numRowsAffected() const { return query_->numRowsAffected(); }
    void finish() { query_->finish(); }

private:
    QSqlQuery* query_;
};

namespace {

// A statement run once (a setting, a migration step): prepared, run and freed.
QSqlQuery runOnce(QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        fail("cannot prepare a statement", query.lastError());
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        fail("a statement failed", query.lastError());
    }
    return query;
}

void bind(QSqlQuery& query, std::initializer_list<QVariant> values)
{
    int position = 0;
    for (const QVariant& value : values) {
        query.bindValue(position++, value);
    }
}

// A unique key refused the row: an answer (a taken e-mail or name), not a
// failure.
bool uniqueViolation(SqlDialect dialect, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (dialect == SqlDialect::postgresql) {
        return code == QLatin1String("23505");
    }
    // SQLITE_CONSTRAINT_UNIQUE / _PRIMARYKEY / _CONSTRAINT
    return code == QLatin1String("2067") || code == QLatin1String("1555") || code == QLatin1String("19");
}

// A null QString would be bound as SQL NULL.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

template <typename Result> Account accountFrom(const Result& query)
{
    Account account;
    account.id = query.value(0).toLongLong();
    account.email = query.value(1).toString();
    account.passwordHash = query.value(2).toString();
    account.disabled = query.value(3).toBool();
    account.createdAt = query.value(4).toLongLong();
    return account;
}

// A new database file is made private before SQLite opens it: SQLite gives
// the -wal and -shm files it creates the main file's mode.
void createPrivately(const QString& file)
{
    if (file.isEmpty() || file == QLatin1String(":memory:")) {
        return;
    }
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return; // an existing database keeps the mode its owner gave it
        }
        throw StoreError("cannot create the database " + file.toStdString() + ": " + std::strerror(errno));
    }
    // The mode given to open is narrowed by the umask, never widened; this
    // makes it exactly owner read and write.
    const bool done = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!done) {
        throw StoreError("cannot make the database " + file.toStdString() + " private");
    }
}

template <typename Result> Character characterFrom(const Result& query)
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
    : dialect_(SqlDialect::sqlite)
{
    createPrivately(file);
    open(QStringLiteral("QSQLITE"));
    db_.setDatabaseName(file);
    // Other server processes may hold the write lock for a moment.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        throw StoreError("cannot open the database: " + db_.lastError().text().toStdString());
    }
    runOnce(db_, QStringLiteral("PRAGMA journal_mode = WAL"));
    // In WAL mode a commit is durable once the next checkpoint syncs; a crash
    // of the machine (not of the process) may lose the last commits, never
    // the database's consistency. Saves a sync per commit.
    runOnce(db_, QStringLiteral("PRAGMA synchronous = NORMAL"));
    runOnce(db_, QStringLiteral("PRAGMA foreign_keys = ON"));
    migrate();
}

SqlStore::SqlStore(const PostgresTarget& target)
    : dialect_(SqlDialect::postgresql)
{
    open(QStringLiteral("QPSQL"));
    db_.setHostName(target.host);
    db_.setPort(target.port);
    db_.setUserName(target.user);
    db_.setDatabaseName(target.database);
    if (!target.password.isEmpty()) {
        db_.setPassword(target.password);
    }
    db_.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=quenrith-server"));
    if (!db_.open()) {
        throw StoreError("cannot connect to the database: " + db_.lastError().text().toStdString());
    }
    migrate();
}

void SqlStore::open(const QString& driver)
{
    connection_ = QStringLiteral("quenrith-store-%1").arg(connectionCount.fetchAndAddRelaxed(1));
    db_ = QSqlDatabase::addDatabase(driver, connection_);
    if (!db_.isValid()) {
        throw StoreError("the Qt SQL driver " + driver.toStdString() + " is missing");
    }
}

SqlStore::~SqlStore()
{
    statements_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

void SqlStore::atomically(const std::function<void()>& work)
{
    if (depth_ > 0) {
        // A conflict aborts the whole transaction: only the outermost level
        // can run it again.
        Transaction savepoint(*this);
        work();
        savepoint.commit();
        return;
    }
    for (int retry = 0;; ++retry) {
        try {
            Transaction transaction(*this);
            work();
            transaction.commit();
            return;
        } catch (const StoreConflict&) {
            if (retry == maxRetries) {
                throw;
            }
        }
        ++_retries;
        // Rolled back by now. A random wait, longer each time, so the
        // transactions that met do not meet again at once.
        const int ceiling = 10 << retry;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(ceiling / 2 + QRandomGenerator::global()->bounded(ceiling)));
    }
}

int SqlStore::takeRetries()
{
    return std::exchange(_retries, 0);
}

void SqlStore::backup(const QString& file)
{
    if (dialect_ == SqlDialect::postgresql) {
        throw StoreError("back a PostgreSQL database up with pg_dump (see the README)");
    }
    // Created here, empty and private, so VACUUM INTO neither replaces a
    // file nor leaves a copy others can read.
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw StoreError("cannot create " + file.toStdString() + ": " + std::strerror(errno));
    }
    const bool private_ = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    try {
        if (!private_) {
            throw StoreError("cannot make " + file.toStdString() + " private");
        }
        runOnce(db_, QStringLiteral("VACUUM INTO ?"), {file});
    } catch (...) {
        ::unlink(path.constData());
        throw;
    }
}

void SqlStore::migrate()
{
    const QStringList steps = dialect_ == SqlDialect::sqlite ? sqliteMigrations() : postgresqlMigrations();
    const qint64 known = steps.size();
    // Every connection after the first finds the schema up to date: it then
    // takes no write lock, so opening one never waits for another writer.
    {
        QSqlQuery current(db_);
        if (current.exec(QStringLiteral("SELECT version FROM schema_version")) && current.next()
            && current.value(0).toLongLong() == known) {
            return;
        }
    }
    Transaction transaction(*this);
    // Two servers starting at once: the second waits, then finds it done.
    lock(QStringLiteral("schema"));
    exec(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    QSqlQuery current = runOnce(db_, QStringLiteral("SELECT version FROM schema_version"));
    qint64 version = 0;
    if (current.next()) {
        version = current.value(0).toLongLong();
    } else {
        runOnce(db_, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
    }
    current.finish();
    if (version > known) {
        throw StoreError("the database was made by a newer server");
    }
    for (qint64 step = version; step < known; ++step) {
        exec(db_, steps[step]);
    }
    runOnce(db_, QStringLiteral("UPDATE schema_version SET version = ?"), {known});
    transaction.commit();
}

int SqlStore::schemaVersion()
{
    Rows current = statement(QStringLiteral("SELECT version FROM schema_version"));
    return current.next() ? current.value(0).toInt() : 0;
}

QSqlQuery& SqlStore::prepared(const QString& sql)
{
    const auto kept = statements_.find(sql);
    if (kept != statements_.end()) {
        return kept->second;
    }
    QSqlQuery query(db_);
    if (!query.prepare(sql)) {
        fail("cannot prepare a statement", query.lastError());
    }
    return statements_.emplace(sql, std::move(query)).first->second;
}

SqlStore::Rows SqlStore::statement(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = prepared(sql);
    bind(query, values);
    Rows rows(query);
    if (!query.exec()) {
        fail("a statement failed", query.lastError());
    }
    return rows;
}

void SqlStore::lock(const QString& key)
{
    if (dialect_ == SqlDialect::postgresql) {
        statement(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"), {key});
    }
}

std::optional<QVariant> SqlStore::insertUnlessTaken(const QString& sql, std::initializer_list<QVariant> values)
{
    // In a savepoint of its own: on PostgreSQL a refused row aborts the
    // transaction around it, which rolling the savepoint back ends (before
    // the result is let go).
    QSqlQuery& query = prepared(sql);
    Rows rows(query);
    Transaction transaction(*this);
    bind(query, values);
    if (!query.exec()) {
        if (uniqueViolation(dialect_, query.lastError())) {
            return std::nullopt;
        }
        fail("a statement failed", query.lastError());
    }
    QVariant first = query.next() ? query.value(0) : QVariant();
    rows.finish();
    transaction.commit();
    return first;
}

std::optional<QString> SqlStore::setting(const QString& key)
{
    Rows query = statement(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key});
    return query.next() ? std::optional(query.value(0).toString()) : std::nullopt;
}

void SqlStore::setSetting(const QString& key, const QString& value)
{
    statement(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
        {key, value});
}

std::optional<Account> SqlStore::accountByEmail(const QString& email)
{
    Rows query = statement(
        QStringLiteral("SELECT id, email, password_hash, disabled, created_at FROM accounts WHERE email = ?"), {email});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

std::optional<Account> SqlStore::accountById(qint64 id)
{
    Rows query = statement(
        QStringLiteral("SELECT id, email, password_hash, disabled, created_at FROM accounts WHERE id = ?"), {id});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

CreateOutcome SqlStore::createAccount(const QString& email, const QString& passwordHash,
    const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses, qint64 createdAt)
{
    Transaction transaction(*this);
    if (inviteCode) {
        // One statement, so two servers cannot both take the last use.
        const Rows used
            = statement(QStringLiteral("UPDATE invites SET uses_left = uses_left - 1 WHERE code = ? AND uses_left > 0"),
                {*inviteCode});
        if (used.numRowsAffected() != 1) {
            return CreateOutcome::invalidInvite;
        }
    }
    const std::optional<QVariant> inserted
        = insertUnlessTaken(QStringLiteral("INSERT INTO accounts (email, password_hash, created_at) VALUES (?, ?, ?) "
                                           "RETURNING id"),
            {email, passwordHash, createdAt});
    if (!inserted) {
        return CreateOutcome::emailTaken;
    }
    const qint64 id = inserted->toLongLong();
    statement(QStringLiteral("INSERT INTO invites (code, uses_left, owner_id) VALUES (?, ?, ?)"),
        {ownInvite, ownInviteUses, id});
    transaction.commit();
    return CreateOutcome::created;
}

void SqlStore::setPasswordHash(qint64 accountId, const QString& passwordHash)
{
    statement(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"), {passwordHash, accountId});
}

void SqlStore::setDisabled(qint64 accountId, bool disabled)
{
    statement(QStringLiteral("UPDATE accounts SET disabled = ? WHERE id = ?"), {disabled ? 1 : 0, accountId});
}

std::optional<Account> SqlStore::lockAccount(qint64 id)
{
    if (dialect_ == SqlDialect::sqlite) {
        // The transaction holds SQLite's one write lock from its start.
        return accountById(id);
    }
    // The lock an UPDATE of the row takes: it waits for (and holds off)
    // every other transaction that locks the account, but not the key
    // share that inserting one of its tokens takes. Read committed: the
    // row, and every statement after this one, see what such a
    // transaction committed while this one waited.
    Rows query = statement(QStringLiteral("SELECT id, email, password_hash, disabled, created_at FROM accounts "
                                          "WHERE id = ? FOR NO KEY UPDATE"),
        {id});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

LoginAttempt SqlStore::countLoginAttempt(
    const QString& email, const QString& source, qint64 now, const LoginLimits& limits, bool vouched)
{
    LoginAttempt attempt;
    atomically([&] {
        attempt = {};
        // The e-mail's failures decide whether this source may try: no other
        // server may count an attempt of it between that check and this
        // one's count.
        lock(QStringLiteral("login ") + email);
        Rows counted
            = statement(QStringLiteral("SELECT failures FROM login_failures WHERE email = ? AND window_start > ?"),
                {email, limits.accountWindowStart});
        const int failures = counted.next() ? counted.value(0).toInt() : 0;
        counted.finish();
        bool known = vouched;
        if (!known && failures + 1 >= limits.perAccount) {
            Rows signedInBefore = statement(QStringLiteral("SELECT 1 FROM known_sources k JOIN accounts a ON a.id = "
                                                           "k.account_id WHERE a.email = ? AND k.source = ?"),
                {email, text(source)});
            known = signedInBefore.next();
        }
        if (!known && failures >= limits.perAccount) {
            return; // refused, and not counted
        }
        // One statement counts and checks, so two servers cannot both take
        // an address's last attempt. A refused attempt changes no row.
        Rows bySource = statement(
            QStringLiteral("INSERT INTO login_attempts (email, source, attempts, window_start) VALUES (?, ?, 1, ?) "
                           "ON CONFLICT (email, source) DO UPDATE SET "
                           "attempts = CASE WHEN login_attempts.window_start > ? "
                           "THEN login_attempts.attempts + 1 ELSE 1 END, "
                           "window_start = CASE WHEN login_attempts.window_start > ? "
                           "THEN login_attempts.window_start ELSE excluded.window_start END "
                           "WHERE login_attempts.window_start <= ? OR login_attempts.attempts < ? "
                           "RETURNING attempts"),
            {email, text(source), now, limits.windowStart, limits.windowStart, limits.windowStart, limits.perSource});
        if (!bySource.next()) {
            return;
        }
        const int attempts = bySource.value(0).toInt();
        bySource.finish();
        statement(QStringLiteral("INSERT INTO login_failures (email, failures, window_start) VALUES (?, 1, ?) "
                                 "ON CONFLICT (email) DO UPDATE SET "
                                 "failures = CASE WHEN login_failures.window_start > ? "
                                 "THEN login_failures.failures + 1 ELSE 1 END, "
                                 "window_start = CASE WHEN login_failures.window_start > ? "
                                 "THEN login_failures.window_start ELSE excluded.window_start END"),
            {email, now, limits.accountWindowStart, limits.accountWindowStart});
        attempt.allowed = true;
        attempt.last = attempts >= limits.perSource || (!known && failures + 1 >= limits.perAccount);
    });
    return attempt;
}

void SqlStore::clearLoginAttempts(const QString& email, const std::optional<QString>& source)
{
    atomically([&] {
        if (source) {
            statement(
                QStringLiteral("DELETE FROM login_attempts WHERE email = ? AND source = ?"), {email, text(*source)});
            // The success was counted as an attempt: it is no failure.
            statement(
                QStringLiteral("UPDATE login_failures SET failures = failures - 1 WHERE email = ? AND failures > 0"),
                {email});
        } else {
            statement(QStringLiteral("DELETE FROM login_attempts WHERE email = ?"), {email});
            statement(QStringLiteral("DELETE FROM login_failures WHERE email = ?"), {email});
        }
    });
}

LoginFailures SqlStore::loginFailures(const QString& email, qint64 windowStart, qint64 accountWindowStart)
{
    LoginFailures failures;
    {
        Rows query = statement(QStringLiteral("SELECT COALESCE(SUM(attempts), 0), COUNT(*) FROM login_attempts "
                                              "WHERE email = ? AND window_start > ?"),
            {email, windowStart});
        if (query.next()) {
            failures.total = query.value(0).toInt();
            failures.sources = query.value(1).toInt();
        }
    }
    Rows account = statement(QStringLiteral("SELECT failures FROM login_failures WHERE email = ? AND window_start > ?"),
        {email, accountWindowStart});
    failures.account = account.next() ? account.value(0).toInt() : 0;
    return failures;
}

void SqlStore::addKnownSource(qint64 accountId, const QString& source, qint64 now)
{
    statement(QStringLiteral("INSERT INTO known_sources (account_id, source, last_seen) VALUES (?, ?, ?) "
                             "ON CONFLICT (account_id, source) DO UPDATE SET last_seen = excluded.last_seen"),
        {accountId, text(source), now});
}

void SqlStore::addToken(const TokenRecord& token)
{
    statement(QStringLiteral("INSERT INTO tokens (hash, kind, account_id, family, expires_at, used, used_at, parent) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {token.hash, static_cast<int>(token.kind), token.accountId, token.family, token.expiresAt, token.used ? 1 : 0,
            token.usedAt, text(token.parent)});
}

std::optional<TokenRecord> SqlStore::token(TokenKind kind, const QString& hash)
{
    Rows query = statement(
        QStringLiteral("SELECT account_id, family, expires_at, used, used_at, parent, superseded FROM tokens "
                       "WHERE hash = ? AND kind = ?"),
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
    token.usedAt = query.value(4).toLongLong();
    token.parent = query.value(5).toString();
    token.superseded = query.value(6).toBool();
    return token;
}

std::optional<Account> SqlStore::accountOfToken(TokenKind kind, const QString& hash, qint64 now)
{
    Rows query = statement(
        QStringLiteral("SELECT a.id, a.email, a.password_hash, a.disabled, a.created_at FROM tokens t "
                       "JOIN accounts a ON a.id = t.account_id WHERE t.hash = ? AND t.kind = ? AND t.expires_at > ?"),
        {hash, static_cast<int>(kind), now});
    return query.next() ? std::optional(accountFrom(query)) : std::nullopt;
}

bool SqlStore::markUsed(const QString& hash, qint64 now)
{
    const Rows query = statement(QStringLiteral("UPDATE tokens SET used = 1, used_at = ? "
                                                "WHERE hash = ? AND kind = ? AND used = 0 AND superseded = 0"),
        {now, hash, static_cast<int>(TokenKind::refresh)});
    return query.numRowsAffected() == 1;
}

bool SqlStore::renewalUnclaimed(const QString& hash, qint64 usedAfter)
{
    Rows query = statement(
        QStringLiteral("SELECT 1 FROM tokens t WHERE t.hash = ? AND t.kind = ? AND t.used = 1 AND t.used_at > ? "
                       "AND NOT EXISTS (SELECT 1 FROM tokens c WHERE c.parent = t.hash AND c.used = 1)"),
        {hash, static_cast<int>(TokenKind::refresh), usedAfter});
    return query.next();
}

void SqlStore::supersedeRenewals(const QString& parent)
{
    statement(QStringLiteral("UPDATE tokens SET superseded = 1 WHERE parent = ? AND kind = ? AND superseded = 0"),
        {parent, static_cast<int>(TokenKind::refresh)});
    statement(QStringLiteral("DELETE FROM tokens WHERE parent = ? AND kind = ?"),
        {parent, static_cast<int>(TokenKind::access)});
}

void SqlStore::endFamily(const QString& family)
{
    statement(QStringLiteral("DELETE FROM tokens WHERE family = ?"), {family});
}

void SqlStore::endSessions(qint64 accountId)
{
    atomically([&] {
        lockAccount(accountId);
        statement(QStringLiteral("DELETE FROM tokens WHERE account_id = ?"), {accountId});
    });
}

int SqlStore::liveFamilies(qint64 accountId, qint64 now)
{
    Rows query = statement(
        QStringLiteral("SELECT COUNT(DISTINCT family) FROM tokens "
                       "WHERE account_id = ? AND kind = ? AND used = 0 AND superseded = 0 AND expires_at > ?"),
        {accountId, static_cast<int>(TokenKind::refresh), now});
    return query.next() ? query.value(0).toInt() : 0;
}

void SqlStore::purgeExpired(const PurgeBefore& before)
{
    if (dialect_ == SqlDialect::postgresql) {
        // Rows another server is deleting (or changing) are skipped, never
        // waited for: two purges cannot deadlock, and the next one takes them.
        statement(QStringLiteral("DELETE FROM tokens WHERE hash IN "
                                 "(SELECT hash FROM tokens WHERE expires_at <= ? FOR UPDATE SKIP LOCKED)"),
            {before.tokens});
        statement(QStringLiteral("DELETE FROM login_attempts WHERE (email, source) IN (SELECT email, source "
                                 "FROM login_attempts WHERE window_start <= ? FOR UPDATE SKIP LOCKED)"),
            {before.attempts});
        statement(QStringLiteral("DELETE FROM login_failures WHERE email IN (SELECT email "
                                 "FROM login_failures WHERE window_start <= ? FOR UPDATE SKIP LOCKED)"),
            {before.accountFailures});
        statement(QStringLiteral("DELETE FROM known_sources WHERE (account_id, source) IN (SELECT account_id, source "
                                 "FROM known_sources WHERE last_seen <= ? FOR UPDATE SKIP LOCKED)"),
            {before.knownSources});
        return;
    }
    statement(QStringLiteral("DELETE FROM tokens WHERE expires_at <= ?"), {before.tokens});
    statement(QStringLiteral("DELETE FROM login_attempts WHERE window_start <= ?"), {before.attempts});
    statement(QStringLiteral("DELETE FROM login_failures WHERE window_start <= ?"), {before.accountFailures});
    statement(QStringLiteral("DELETE FROM known_sources WHERE last_seen <= ?"), {before.knownSources});
}

bool SqlStore::addInvite(const QString& code, int uses, std::optional<qint64> ownerId)
{
    return insertUnlessTaken(QStringLiteral("INSERT INTO invites (code, uses_left, owner_id) VALUES (?, ?, ?)"),
        {code, uses, ownerId ? QVariant(*ownerId) : QVariant()})
        .has_value();
}

bool SqlStore::inviteUsable(const QString& code)
{
    return statement(QStringLiteral("SELECT 1 FROM invites WHERE code = ? AND uses_left > 0"), {code}).next();
}

std::optional<Invite> SqlStore::inviteOf(qint64 accountId)
{
    Rows query = statement(
        QStringLiteral("SELECT code, uses_left FROM invites WHERE owner_id = ? ORDER BY code LIMIT 1"), {accountId});
    if (!query.next()) {
        return std::nullopt;
    }
    return Invite{query.value(0).toString(), query.value(1).toInt()};
}

bool SqlStore::addCharacter(qint64 accountId, const Character& character)
{
    return insertUnlessTaken(
        QStringLiteral("INSERT INTO characters (account_id, name, is_online, profession_id, profession_xp) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {accountId, text(character.name), character.isOnline ? 1 : 0, text(character.professionId),
            character.professionXp})
        .has_value();
}

QList<Character> SqlStore::characters(qint64 accountId)
{
    Rows query = statement(QStringLiteral("SELECT name, is_online, profession_id, profession_xp FROM characters "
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
    Rows character = statement(QStringLiteral("SELECT id FROM characters WHERE name = ?"), {characterName});
    if (!character.next()) {
        return false;
    }
    const qint64 characterId = character.value(0).toLongLong();
    // Adding a friend twice changes nothing.
    character.finish();
    insertUnlessTaken(
        QStringLiteral("INSERT INTO friends (account_id, character_id) VALUES (?, ?)"), {accountId, characterId});
    return true;
}

QList<Character> SqlStore::friends(qint64 accountId)
{
    Rows query
        = statement(QStringLiteral("SELECT c.name, c.is_online, c.profession_id, c.profession_xp FROM friends f "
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
    Transaction transaction(*this);
    statement(QStringLiteral("DELETE FROM worlds WHERE position <> 0"));
    statement(QStringLiteral(
                  "INSERT INTO worlds (position, name, online, capacity) VALUES (0, ?, ?, ?) ON CONFLICT (position) "
                  "DO UPDATE SET name = excluded.name, online = excluded.online, capacity = excluded.capacity"),
        {world.name, world.online, world.capacity});
    transaction.commit();
}

QList<World> SqlStore::worlds()
{
    Rows query = statement(QStringLiteral("SELECT name, online, capacity FROM worlds ORDER BY position"));
    QList<World> found;
    while (query.next()) {
        found.append(World{query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    }
    return found;
}

} // namespace quenrith::server
