#pragma once

#include "store.h"

#include <QSqlDatabase>
#include <QString>

// The store in one SQLite file through Qt SQL. The schema is created and
// migrated on opening (a version number in the table schema_version). The
// statements are plain SQL that a QPSQL connection would accept as well,
// apart from the few SQLite pragmas set on opening, BEGIN IMMEDIATE and
// VACUUM INTO (see the README). A new database file and its -wal and -shm
// files are readable and writable by their owner only. One SqlStore is one
// connection: use it from one thread.
namespace quenrith::server {

class SqlStore : public Store {
public:
    // StoreError when the file cannot be opened or migrated.
    explicit SqlStore(const QString& file);
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    void atomically(const std::function<void()>& work) override;
    // SQLite's VACUUM INTO: a read transaction, so writers go on meanwhile.
    void backup(const QString& file) override;

    std::optional<QString> setting(const QString& key) override;
    void setSetting(const QString& key, const QString& value) override;

    std::optional<Account> accountByEmail(const QString& email) override;
    std::optional<Account> accountById(qint64 id) override;
    CreateOutcome createAccount(const QString& email, const QString& passwordHash,
        const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses,
        qint64 createdAt) override;
    void setPasswordHash(qint64 accountId, const QString& passwordHash) override;
    void setDisabled(qint64 accountId, bool disabled) override;

    LoginAttempt countLoginAttempt(
        const QString& email, const QString& source, qint64 now, const LoginLimits& limits) override;
    void clearLoginAttempts(const QString& email, const std::optional<QString>& source) override;
    LoginFailures loginFailures(const QString& email, qint64 windowStart) override;

    void addToken(const TokenRecord& token) override;
    std::optional<TokenRecord> token(TokenKind kind, const QString& hash) override;
    bool markUsed(const QString& hash, qint64 now) override;
    bool renewalUnclaimed(const QString& hash, qint64 usedAfter) override;
    void endFamily(const QString& family) override;
    void endSessions(qint64 accountId) override;
    int liveFamilies(qint64 accountId, qint64 now) override;
    void purgeExpired(qint64 now, qint64 windowStart) override;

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
    void migrate();

    QString connection_;
    QSqlDatabase db_;
    int depth_ = 0; // open transactions: the outermost, then savepoints
};

} // namespace quenrith::server
