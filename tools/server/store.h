#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// Everything the account server keeps, behind one interface. Every piece of
// state that several server processes must agree on (accounts, tokens,
// invites, lock-out counters, settings) lives here and nowhere else, so
// servers behind one proxy can share a database. The operations that must
// not race between processes (rotating a refresh token, using up an invite,
// counting wrong passwords) are single guarded statements, and the steps of
// one request run in one transaction (atomically), so a failure midway
// leaves nothing half done.
namespace quenrith::server {

// The database cannot be opened, read or written.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database ended a transaction to settle a conflict with another one (a
// serialization failure or a deadlock): the same work may succeed when run
// again. atomically runs it again a few times before passing this on.
class StoreConflict : public StoreError {
public:
    using StoreError::StoreError;
};

struct Account {
    qint64 id = 0;
    QString email; // lower case
    QString passwordHash; // Argon2id string, with its own salt and limits
    bool disabled = false; // by the studio: cannot sign in or renew
    qint64 createdAt = 0; // seconds since the epoch; 0 for accounts older than the field
};

// The limits a sign-in attempt is counted against.
struct LoginLimits {
    qint64 windowStart = 0; // an address's attempts count when its first began after this
    int perSource = 0; // attempts one address may make
    qint64 accountWindowStart = 0; // the e-mail's failures count when their first began after this
    // Failures of the e-mail from all addresses together, past which only a
    // source that signed the account in before, or that shows one of its
    // live refresh tokens, may try.
    int perAccount = 0;
};

struct LoginAttempt {
    bool allowed = false; // false: refused, and not counted
    bool last = false; // this source has no attempt left after this one
};

// Failed sign-ins of one e-mail inside the windows.
struct LoginFailures {
    int total = 0; // counted per address in the current windows
    int sources = 0;
    int account = 0; // counted against the e-mail's ceiling
};

// What purgeExpired deletes: rows that ended by these times.
struct PurgeBefore {
    qint64 tokens = 0; // tokens that expired by then
    qint64 attempts = 0; // an address's sign-in count whose window began by then
    qint64 accountFailures = 0; // an e-mail's failure count whose window began by then
    qint64 knownSources = 0; // a source that last signed an account in by then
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
    qint64 usedAt = 0; // when it was renewed
    QString parent; // the hash of the refresh token whose renewal made this one
    // A refresh token whose renewal was done again within the grace time:
    // whoever presents it ends the sign-in.
    bool superseded = false;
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

    // Runs work in one transaction: committed when it returns, rolled back
    // when it throws. Store calls made inside join it; calls may nest. When
    // the database ends the outermost transaction to settle a conflict, it
    // is rolled back and work runs again (a few times, after a short random
    // wait; then StoreConflict): work must leave nothing outside the store
    // that a second run would not set again.
    virtual void atomically(const std::function<void()>& work) = 0;
    // How many times transactions ran again since the last call (for the
    // request log).
    virtual int takeRetries() = 0;
    // A consistent copy of the whole database into file, which must not
    // exist yet; the copy is readable by its owner only. StoreError otherwise.
    virtual void backup(const QString& file) = 0;
    // The version of the schema, which opening a store brings up to date.
    virtual int schemaVersion() = 0;

    virtual std::optional<QString> setting(const QString& key) = 0;
    virtual void setSetting(const QString& key, const QString& value) = 0;

    virtual std::optional<Account> accountByEmail(const QString& email) = 0;
    virtual std::optional<Account> accountById(qint64 id) = 0;
    // Uses one use of inviteCode when given (an unknown or used-up code
    // creates nothing), creates the account and gives it its own invite
    // ownInvite with ownInviteUses uses; all or nothing.
    virtual CreateOutcome createAccount(const QString& email, const QString& passwordHash,
        const std::optional<QString>& inviteCode, const QString& ownInvite, int ownInviteUses, qint64 createdAt)
        = 0;
    virtual void setPasswordHash(qint64 accountId, const QString& passwordHash) = 0;
    virtual void setDisabled(qint64 accountId, bool disabled) = 0;
    // Holds the account against every other transaction that starts or
    // ends its sign-ins (a renewal, a sign-in, a game session, a sign-out,
    // ending its sessions, disabling it, a new password), until this
    // transaction ends; gives the account as it is now, nullopt when it is
    // gone. Inside atomically, before anything that reads or writes the
    // account's tokens: what follows sees every such change another
    // transaction committed, and none can be made until this one ends.
    virtual std::optional<Account> lockAccount(qint64 id) = 0;

    // Counts one sign-in attempt of email (normalised, known or not) from
    // source, unless the limits refuse it. An address's count starts again
    // once its first attempt is older than its window, the e-mail's once its
    // first failure is older than the account's window. vouched: the
    // request showed a live refresh token of the account, so it counts as a
    // source that signed the account in before.
    virtual LoginAttempt countLoginAttempt(
        const QString& email, const QString& source, qint64 now, const LoginLimits& limits, bool vouched)
        = 0;
    // A sign-in from source succeeded: forgets its attempts, and takes its
    // own attempt back from the e-mail's failures. With no source (an
    // operator's unlock) forgets every count of the e-mail.
    virtual void clearLoginAttempts(const QString& email, const std::optional<QString>& source) = 0;
    virtual LoginFailures loginFailures(const QString& email, qint64 windowStart, qint64 accountWindowStart) = 0;
    // Remembers that source signed the account in at now.
    virtual void addKnownSource(qint64 accountId, const QString& source, qint64 now) = 0;

    virtual void addToken(const TokenRecord& token) = 0;
    virtual std::optional<TokenRecord> token(TokenKind kind, const QString& hash) = 0;
    // The account a token of that kind belongs to while the token lives
    // (it expires after now): one look-up where the token and then its
    // account would be two.
    virtual std::optional<Account> accountOfToken(TokenKind kind, const QString& hash, qint64 now) = 0;
    // Marks a refresh token as renewed at now. False when it is missing,
    // superseded or was already marked (by this or another server).
    virtual bool markUsed(const QString& hash, qint64 now) = 0;
    // Whether the refresh token was renewed after usedAfter and none of the
    // refresh tokens its renewals made has been renewed in turn.
    virtual bool renewalUnclaimed(const QString& hash, qint64 usedAfter) = 0;
    // Ends the pair that the last renewal of parent made: its access token
    // goes, its refresh token stays, marked superseded, so that presenting
    // it is seen.
    virtual void supersedeRenewals(const QString& parent) = 0;
    // Ends one sign-in: every token of the family. Call it after lockAccount.
    virtual void endFamily(const QString& family) = 0;
    // Ends every sign-in of the account: all its tokens of every kind. Takes
    // the account's lock (lockAccount) first, in a transaction of its own
    // unless one is open.
    virtual void endSessions(qint64 accountId) = 0;
    // The sign-ins of the account that still have a live refresh token.
    virtual int liveFamilies(qint64 accountId, qint64 now) = 0;
    virtual void purgeExpired(const PurgeBefore& before) = 0;

    // False, changing nothing, when an invite with that code exists.
    virtual bool addInvite(const QString& code, int uses, std::optional<qint64> ownerId) = 0;
    virtual std::optional<Invite> inviteOf(qint64 accountId) = 0;
    // Whether the code has a use left (checked again when it is used).
    virtual bool inviteUsable(const QString& code) = 0;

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
