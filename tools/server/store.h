#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// Everything the account server keeps, behind one interface. Every piece of
// state that several server processes must agree on (accounts, tokens,
// invites, lock-out counters, settings) lives here and nowhere else, so
// servers behind one proxy can share a database. The operations that must
// not race between processes (rotating a refresh token, using up an invite,
// counting wrong passwords) are single calls that the store makes atomic.
namespace quenrith::server {

// The database cannot be opened, read or written.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Account {
    qint64 id = 0;
    QString email; // lower case
    QString passwordHash; // Argon2id string, with its own salt and limits
    qint64 lockedUntil = 0; // seconds since the epoch; 0 when not locked
};

enum class TokenKind { access, refresh, gameSession };

// A token as stored: only its SHA-256, never the token itself. A family is
// the chain of tokens that one sign-in leads to; signing out or a reused
// refresh token ends the whole family.
struct TokenRecord {
    QString hash;
    TokenKind kind = TokenKind::access;
    qint64 accountId = 0;
    QString family;
    qint64 expiresAt = 0;
    bool used = false; // a refresh token that was already renewed
};

struct Invite {
    QString code;
    int usesLeft = 0;
};

struct Character {
    QString name;
    bool isOnline = false;
    QString professionId;
    qint64 professionXp = 0;
};

struct World {
    QString name;
    qint64 online = 0;
    qint64 capacity = 0;
};

enum class CreateOutcome { created, emailTaken, invalidInvite };

class Store {
public:
    virtual ~Store() = default;

    virtual std::optional<QString> setting(const QString& key) = 0;
    virtual void setSetting(const QString& key, const QString& value) = 0;

    virtual std::optional<Account> accountByEmail(const QString& email) = 0;
    virtual std::optional<Account> accountById(qint64 id) = 0;
    // In one transaction: uses one use of inviteCode when given (an unknown or
    // used-up code creates nothing), creates the account and gives it its own
    // invite ownInvite with ownInviteUses uses.
    virtual CreateOutcome createAccount(const QString& email, const QString& passwordHash,
        const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses)
        = 0;
    // Counts one wrong password; at maxFailures the count starts again and
    // the account is locked until lockUntil. True when this call locked it.
    virtual bool addFailedLogin(qint64 accountId, int maxFailures, qint64 lockUntil) = 0;
    virtual void clearFailedLogins(qint64 accountId) = 0;

    virtual void addToken(const TokenRecord& token) = 0;
    virtual std::optional<TokenRecord> token(TokenKind kind, const QString& hash) = 0;
    // Marks a refresh token as renewed. False when it is missing or was
    // already marked (by this or another server).
    virtual bool markUsed(const QString& hash) = 0;
    virtual void endFamily(const QString& family) = 0;
    virtual void purgeExpired(qint64 now) = 0;

    virtual void addInvite(const QString& code, int uses, std::optional<qint64> ownerId) = 0;
    virtual std::optional<Invite> inviteOf(qint64 accountId) = 0;

    // False when the name is taken.
    virtual bool addCharacter(qint64 accountId, const Character& character) = 0;
    virtual QList<Character> characters(qint64 accountId) = 0;
    // False when no character has that name.
    virtual bool addFriend(qint64 accountId, const QString& characterName) = 0;
    virtual QList<Character> friends(qint64 accountId) = 0;

    virtual void setWorld(const World& world) = 0;
    virtual QList<World> worlds() = 0;
};

} // namespace quenrith::server
