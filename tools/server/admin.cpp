/*
 * Runs one administration command per call against the store. The first argument picks a branch;
 * the rest is sorted into plain words and options, counted and range-checked, and only then does
 * the branch change the store and print its result. Arguments a branch cannot use leave as
 * UsageError before that change. Commands on an existing account first turn the e-mail into its
 * stored record, and those that both change an account and end its sign-ins do it in one
 * transaction, with the account locked first.
 */
#include "admin.h"

#include "accounts.h"
#include "server_options.h"

#include <QMap>

namespace quenrith::server {

namespace {

// Plain words and "--name value" pairs; flags listed in flags take no value.
struct Words {
    // In the order typed. A branch may index it only after expect() has fixed the count.
    QStringList plain;
    // Keyed by name without the dashes. A flag is stored as "yes", and an option given twice keeps
    // its last value.
    QMap<QString, QString> options;
};

Words split(const QStringList& arguments, const QStringList& known, const QStringList& flags = {})
{
    Words words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (!word.startsWith(QLatin1String("--"))) {
            words.plain.append(word);
            continue;
        }
        const QString name = word.mid(2);
        // Tested before the value is looked for, so a flag never swallows the word after it.
        if (flags.contains(name)) {
            words.options.insert(name, QStringLiteral("yes"));
            continue;
        }
        if (!known.contains(name)) {
            throw UsageError("unknown option " + word.toStdString());
        }
        if (i + 1 >= arguments.size()) {
            throw UsageError("option " + word.toStdString() + " needs a value");
        }
        // Steps past the value, whatever it looks like: "--xp -5" stores "-5", which number() then
        // refuses.
        words.options.insert(name, arguments[++i]);
    }
    return words;
}

// Empty text, text that is no number and a value too large for 64 bits all clear ok, so they are
// refused like one below lowest.
qint64 number(const QString& text, const char* what, qint64 lowest = 0)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < lowest) {
        throw UsageError(std::string(what) + " must be a whole number of at least " + std::to_string(lowest));
    }
    return value;
}

void expect(const Words& words, qsizetype count)
{
    if (words.plain.size() != count) {
        throw UsageError("wrong number of arguments");
    }
}

QString key(const QString& email)
{
    return email.trimmed().toLower();
}

// Callers use it before they change anything, so an unknown e-mail leaves the database as it was.
Account account(Store& store, const QString& email)
{
    const std::optional<Account> found = store.accountByEmail(key(email));
    if (!found) {
        throw UsageError("no account " + email.toStdString());
    }
    return *found;
}

} // namespace

QString adminUsage()
{
    return QStringLiteral(R"(admin commands (quenrith-server admin DATABASE COMMAND ...):
  add-invite [--code CODE] [--uses N]        an invite anyone may use (prints it)
  add-account EMAIL                          an account with a new random password (prints it)
  add-character EMAIL NAME [--profession ID] [--xp N] [--online]
  add-friend EMAIL CHARACTER                 CHARACTER (anyone's) becomes EMAIL's friend
  set-world NAME ONLINE CAPACITY
  set-invite-required yes|no
  find EMAIL                                 the account's id, state and sign-ins
  unlock EMAIL                               forgets its failed sign-ins
  end-sessions EMAIL                         ends all its sign-ins
  disable EMAIL / enable EMAIL               a disabled account cannot sign in
  reset-password EMAIL [--stdin]             a new random password (prints it),
                                             or one line read from standard input;
                                             ends all its sign-ins
  backup FILE                                a copy of the SQLite database into a new
                                             FILE (PostgreSQL: pg_dump)
  migrate                                    brings the schema up to date (opening
                                             the database does) and prints its version
  purge                                      deletes expired tokens and sign-in counts
                                             that aged out
)");
}

// Keeps the context's default clock and its null input, so reset-password --stdin is refused when
// called this way.
void runAdmin(Store& store, const QStringList& arguments, QTextStream& out, PasswordCost cost)
{
    AdminContext context;
    context.cost = cost;
    runAdmin(store, arguments, out, context);
}

void runAdmin(Store& store, const QStringList& arguments, QTextStream& out, const AdminContext& context)
{
    const PasswordCost cost = context.cost;
    if (arguments.isEmpty()) {
        throw UsageError("name an admin command");
    }
    const QString command = arguments.front();
    const QStringList rest = arguments.mid(1);

    if (command == QLatin1String("add-invite")) {
        const Words words = split(rest, {QStringLiteral("code"), QStringLiteral("uses")});
        expect(words, 0);
        // Brought to the form in which codes are looked up: " spring " is stored as "SPRING". The
        // length is checked after trimming, so a code of spaces alone counts as empty.
        const QString code = words.options.value(QStringLiteral("code"), newInviteCode()).trimmed().toUpper();
        if (code.isEmpty() || code.size() > 64) {
            throw UsageError("an invite code has 1 to 64 characters");
        }
        // At least 1, and capped below at 1,000,000 before the narrowing to int: 5,000,000,000
        // becomes 1,000,000 instead of overflowing.
        const auto uses = number(words.options.value(QStringLiteral("uses"), QStringLiteral("1")), "--uses", 1);
        // An existing code may be a player's own invite: never take it over.
        if (!store.addInvite(code, static_cast<int>(std::min<qint64>(uses, 1'000'000)), std::nullopt)) {
            throw UsageError("an invite with that code exists");
        }
        out << code << "\n";
    } else if (command == QLatin1String("add-account")) {
        const Words words = split(rest, {});
        expect(words, 1);
        const std::optional<QString> email = Accounts::normalisedEmail(words.plain[0]);
        if (!email) {
            throw UsageError("not a usable e-mail address");
        }
        // Sixteen characters lie within the 10 to 200 a password may have. Only its hash goes to
        // the store, so the line printed at the end is the one chance to read it.
        const QString password = newToken().left(16);
        if (store.createAccount(*email, hashPassword(password, cost), std::nullopt, newInviteCode(), 3, context.clock())
            != CreateOutcome::created) {
            throw UsageError("an account with that e-mail exists");
        }
        out << password << "\n";
    } else if (command == QLatin1String("add-character")) {
        const Words words
            = split(rest, {QStringLiteral("profession"), QStringLiteral("xp")}, {QStringLiteral("online")});
        expect(words, 2);
        Character character;
        character.name = words.plain[1].trimmed();
        if (character.name.isEmpty() || character.name.size() > 40) {
            throw UsageError("a character's name has 1 to 40 characters");
        }
        character.isOnline = words.options.contains(QStringLiteral("online"));
        character.professionId = words.options.value(QStringLiteral("profession"));
        character.professionXp = number(words.options.value(QStringLiteral("xp"), QStringLiteral("0")), "--xp");
        // The account is looked up while the arguments are evaluated, so an unknown e-mail is
        // reported before a name already taken.
        if (!store.addCharacter(account(store, words.plain[0]).id, character)) {
            throw UsageError("a character with that name exists");
        }
    } else if (command == QLatin1String("add-friend")) {
        const Words words = split(rest, {});
        expect(words, 2);
        if (words.plain[1].trimmed().size() > 40) {
            throw UsageError("a character's name has 1 to 40 characters");
        }
        if (!store.addFriend(account(store, words.plain[0]).id, words.plain[1].trimmed())) {
            throw UsageError("no character " + words.plain[1].toStdString());
        }
    } else if (command == QLatin1String("set-world")) {
        const Words words = split(rest, {});
        expect(words, 3);
        // Braces evaluate from left to right: a bad ONLINE is reported before a bad CAPACITY, and
        // both before a bad name.
        const World world{words.plain[0], number(words.plain[1], "ONLINE"), number(words.plain[2], "CAPACITY")};
        if (world.name.trimmed().isEmpty() || world.name.size() > 64) {
            throw UsageError("the world's name has 1 to 64 characters");
        }
        store.setWorld(world);
    } else if (command == QLatin1String("set-invite-required")) {
        const Words words = split(rest, {});
        expect(words, 1);
        if (words.plain[0] != QLatin1String("yes") && words.plain[0] != QLatin1String("no")) {
            throw UsageError("say yes or no");
        }
        // The setting holds "true" or "false", not the yes or no typed here.
        store.setSetting(QStringLiteral("inviteRequired"),
            words.plain[0] == QLatin1String("yes") ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (command == QLatin1String("find")) {
        const Words words = split(rest, {});
        expect(words, 1);
        const Account found = account(store, words.plain[0]);
        const qint64 now = context.clock();
        const ServerOptions rules;
        // Two windows ending now, each with its own start: the shorter-named lockSeconds gives the
        // first, accountFailureWindowSeconds the second. Both lengths are the defaults of
        // ServerOptions.
        const LoginFailures failures
            = store.loginFailures(found.email, now - rules.lockSeconds, now - rules.accountFailureWindowSeconds);
        out << "id: " << found.id << "\n"
            << "e-mail: " << found.email << "\n"
            << "created: "
            << (found.createdAt > 0 ? QDateTime::fromSecsSinceEpoch(found.createdAt, Qt::UTC).toString(Qt::ISODate)
                                    : QStringLiteral("unknown"))
            << "\n"
            << "state: " << (found.disabled ? "disabled" : "enabled") << "\n"
            << "failed sign-ins in the window: " << failures.total << " from " << failures.sources << " addresses\n"
            << "failed sign-ins in the hour, from all addresses: " << failures.account << "\n"
            << "signed in: " << store.liveFamilies(found.id, now) << " times\n";
    } else if (command == QLatin1String("unlock")) {
        const Words words = split(rest, {});
        expect(words, 1);
        store.clearLoginAttempts(account(store, words.plain[0]).email, std::nullopt);
    } else if (command == QLatin1String("end-sessions")) {
        const Words words = split(rest, {});
        expect(words, 1);
        // The password and the enabled state stay, so the player can sign in again at once;
        // disable is what keeps an account out.
        store.endSessions(account(store, words.plain[0]).id);
    } else if (command == QLatin1String("disable") || command == QLatin1String("enable")) {
        const Words words = split(rest, {});
        expect(words, 1);
        const bool disable = command == QLatin1String("disable");
        const qint64 id = account(store, words.plain[0]).id;
        // One transaction, so no account is left disabled with its sign-ins still live.
        store.atomically([&] {
            // After a renewal or sign-in under way, so what it made ends too.
            store.lockAccount(id);
            store.setDisabled(id, disable);
            // Enabling brings no sign-in back: disabling ended them, and the player signs in anew.
            if (disable) {
                store.endSessions(id);
            }
        });
    } else if (command == QLatin1String("reset-password")) {
        const Words words = split(rest, {}, {QStringLiteral("stdin")});
        expect(words, 1);
        const qint64 id = account(store, words.plain[0]).id;
        const bool typed = words.options.contains(QStringLiteral("stdin"));
        QString password;
        if (typed) {
            if (context.in == nullptr) {
                throw UsageError("no standard input to read the password from");
            }
            // The line ending is dropped but spaces are kept as part of the password. At the end
            // of the input the line is empty, which the length check refuses.
            password = context.in->readLine();
            if (!Accounts::acceptablePassword(password)) {
                throw UsageError("a password has 10 to 200 characters");
            }
        } else {
            password = newToken().left(16);
        }
        // Hashing is slow on purpose, so it is done before the transaction and the account's lock
        // is not held meanwhile.
        const QString hash = hashPassword(password, cost);
        // The new hash and the end of the old sign-ins take effect together, so nobody signed in
        // under the old password stays signed in.
        store.atomically([&] {
            store.lockAccount(id);
            store.setPasswordHash(id, hash);
            store.endSessions(id);
        });
        // A typed password is known to the operator already and is not echoed.
        if (!typed) {
            out << password << "\n";
        }
    } else if (command == QLatin1String("migrate")) {
        // Empty lists and a count of 0 refuse every option and every extra word.
        expect(split(rest, {}), 0);
        out << "schema version " << store.schemaVersion() << "\n";
    } else if (command == QLatin1String("purge")) {
        expect(split(rest, {}), 0);
        const qint64 now = context.clock();
        // The cut-off times all derive from the single now read above, and the deletions commit as
        // one.
        store.atomically([&] { store.purgeExpired(purgeBefore(ServerOptions(), now)); });
    } else if (command == QLatin1String("backup")) {
        const Words words = split(rest, {});
        expect(words, 1);
        store.backup(words.plain[0]);
    } else {
        throw UsageError("unknown admin command " + command.toStdString());
    }
}

} // namespace quenrith::server
