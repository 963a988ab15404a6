#pragma once

#include "store.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <unordered_map>

// The store through Qt SQL, in one SQLite file or in a PostgreSQL database
// that several server processes share. Both run the same statements; what
// differs (how a transaction begins, how a unique key's violation is told,
// how two processes serialise a check and the act that follows it, the
// schema's types) is the dialect's. The schema is created and migrated on
// opening (a version number in the table schema_version). A new SQLite file
// and its -wal and -shm files are readable and writable by their owner only.
// One SqlStore is one connection: use it from one thread. Each statement is
// prepared once per connection and kept: on PostgreSQL a run is then one
// round trip instead of three (prepare, run, free).
namespace quenrith::server {

enum class SqlDialect { sqlite, postgresql };

// A PostgreSQL database to connect to. An empty password leaves it to libpq
// (PGPASSWORD, ~/.pgpass, or none). host may be a folder with the server's
// unix socket.
struct PostgresTarget {
    QString host = QStringLiteral("localhost");
    int port = 5432;
    QString user;
    QString database;
    QString password;
};

class SqlStore : public Store {
public:
    // StoreError when the file or database cannot be opened or migrated.
    explicit SqlStore(const QString& file);
    explicit SqlStore(const PostgresTarget& target);
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    SqlDialect dialect() const { return dialect_; }

    // Runs work again after a serialization failure or a deadlock (SQLSTATE
    // 40001, 40P01): at most 3 times, after a random wait of 5 to 15 ms,
    // then 10 to 30, then 20 to 60.
    void atomically(const std::function<void()>& work) override;
    int takeRetries() override;
    // SQLite's VACUUM INTO: a read transaction, so writers go on meanwhile.
    // On PostgreSQL a StoreError: pg_dump does that.
    void backup(const QString& file) override;
    int schemaVersion() override;

    std::optional<QString> setting(const QString& key) override;
    void setSetting(const QString& key, const QString& value) override;

    std::optional<Account> accountByEmail(const QString& email) override;
    std::optional<Account> accountById(qint64 id) override;
    CreateOutcome createAccount(const QString& email, const QString& passwordHash,
        const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses,
        qint64 createdAt) override;
    void setPasswordHash(qint64 accountId, const QString& passwordHash) override;
    void setDisabled(qint64 accountId, bool disabled) override;
    // SQLite: the transaction's write lock does it. PostgreSQL: the row's
    // lock (FOR NO KEY UPDATE).
    std::optional<Account> lockAccount(qint64 id) override;

    LoginAttempt countLoginAttempt(
        const QString& email, const QString& source, qint64 now, const LoginLimits& limits, bool vouched) override;
    void clearLoginAttempts(const QString& email, const std::optional<QString>& source) override;
    LoginFailures loginFailures(const QString& email, qint64 windowStart, qint64 accountWindowStart) override;
    void addKnownSource(qint64 accountId, const QString& source, qint64 now) override;

    void addToken(const TokenRecord& token) override;
    std::optional<TokenRecord> token(TokenKind kind, const QString& hash) override;
    std::optional<Account> accountOfToken(TokenKind kind, const QString& hash, qint64 now) override;
    bool markUsed(const QString& hash, qint64 now) override;
    bool renewalUnclaimed(const QString& hash, qint64 usedAfter) override;
    void supersedeRenewals(const QString& parent) override;
    void endFamily(const QString& family) override;
    void endSessions(qint64 accountId) override;
    int liveFamilies(qint64 accountId, qint64 now) override;
    void purgeExpired(const PurgeBefore& before) override;

    bool addInvite(const QString& code, int uses, std::optional<qint64> ownerId) override;
    std::optional<Invite> inviteOf(qint64 accountId) override;
    bool inviteUsable(const QString& code) override;

    bool addCharacter(qint64 accountId, const Character& character) override;
    QList<Character> characters(qint64 accountId) override;
    bool addFriend(qint64 accountId, const QString& characterName) override;
    QList<Character> friends(qint64 accountId) override;

    void setWorld(const World& world) override;
    QList<World> worlds() override;

private:
    class Transaction;
    class Rows;
    void open(const QString& driver);
    // Runs sql, prepared on first use and kept for the next, with values
    // bound to its placeholders in order. StoreError when it fails.
    Rows statement(const QString& sql, std::initializer_list<QVariant> values = {});
    QSqlQuery& prepared(const QString& sql);
    void migrate();
    // Holds the rest of the current transaction against others that take
    // the same key: for a check and the act that depends on it, where no
    // single statement can do both. SQLite's one write lock does this already.
    void lock(const QString& key);
    // An INSERT that a unique key may refuse: nullopt then, changing nothing
    // (the transaction goes on). Otherwise the first column of the first
    // row it returned (an invalid QVariant when none).
    std::optional<QVariant> insertUnlessTaken(const QString& sql, std::initializer_list<QVariant> values);

    const SqlDialect dialect_;
    QString connection_;
    QSqlDatabase db_;
    // Prepared statements by their text; a node's address never changes.
    std::unordered_map<QString, QSqlQuery> statements_;
    int depth_ = 0; // open transactions: the outermost, then savepoints
    int _retries = 0; // transactions run again since takeRetries
};

} // namespace quenrith::server
