#pragma once

#include "store.h"

#include <QSqlDatabase>
#include <QString>

// The store in one SQLite file through Qt SQL. The schema is created and
// migrated on opening (a version number in the table schema_version). The
// statements are plain SQL that a QPSQL connection would accept as well,
// apart from the few SQLite pragmas set on opening (see the README).
namespace quenrith::server {

class SqlStore : public Store {
public:
    // StoreError when the file cannot be opened or migrated.
    explicit SqlStore(const QString& file);
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    std::optional<QString> setting(const QString& key) override;
    void setSetting(const QString& key, const QString& value) override;

    std::optional<Account> accountByEmail(const QString& email) override;
    std::optional<Account> accountById(qint64 id) override;
    CreateOutcome createAccount(const QString& email, const QString& passwordHash,
        const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses) override;
    bool addFailedLogin(qint64 accountId, int maxFailures, qint64 lockUntil) override;
    void clearFailedLogins(qint64 accountId) override;

    void addToken(const TokenRecord& token) override;
    std::optional<TokenRecord> token(TokenKind kind, const QString& hash) override;
    bool markUsed(const QString& hash) override;
    void endFamily(const QString& family) override;
    void purgeExpired(qint64 now) override;

    void addInvite(const QString& code, int uses, std::optional<qint64> ownerId) override;
    std::optional<Invite> inviteOf(qint64 accountId) override;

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
};

} // namespace quenrith::server
