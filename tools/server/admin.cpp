#include "admin.h"

#include "accounts.h"

#include <QMap>

namespace quenrith::server {

namespace {

// Plain words and "--name value" pairs; flags listed in flags take no value.
struct Words {
    QStringList plain;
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
        words.options.insert(name, arguments[++i]);
    }
    return words;
}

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

Account account(Store& store, const QString& email)
{
    const std::optional<Account> found = store.accountByEmail(email.trimmed().toLower());
    if (!found) {
        throw UsageError("no account " + email.toStdString());
    }
    return *found;
}

} // namespace

QString adminUsage()
{
    return QStringLiteral(R"(admin commands (quenrith-server admin --db FILE COMMAND ...):
  add-invite [--code CODE] [--uses N]        an invite anyone may use (prints it)
  add-account EMAIL                          an account with a new random password (prints it)
  add-character EMAIL NAME [--profession ID] [--xp N] [--online]
  add-friend EMAIL CHARACTER                 CHARACTER (anyone's) becomes EMAIL's friend
  set-world NAME ONLINE CAPACITY
  set-invite-required yes|no
)");
}

void runAdmin(Store& store, const QStringList& arguments, QTextStream& out, PasswordCost cost)
{
    if (arguments.isEmpty()) {
        throw UsageError("name an admin command");
    }
    const QString command = arguments.front();
    const QStringList rest = arguments.mid(1);

    if (command == QLatin1String("add-invite")) {
        const Words words = split(rest, {QStringLiteral("code"), QStringLiteral("uses")});
        expect(words, 0);
        const QString code = words.options.value(QStringLiteral("code"), newInviteCode()).trimmed().toUpper();
        if (code.isEmpty() || code.size() > 64) {
            throw UsageError("an invite code has 1 to 64 characters");
        }
        const auto uses = number(words.options.value(QStringLiteral("uses"), QStringLiteral("1")), "--uses", 1);
        store.addInvite(code, static_cast<int>(std::min<qint64>(uses, 1'000'000)), std::nullopt);
        out << code << "\n";
    } else if (command == QLatin1String("add-account")) {
        const Words words = split(rest, {});
        expect(words, 1);
        const std::optional<QString> email = Accounts::normalisedEmail(words.plain[0]);
        if (!email) {
            throw UsageError("not a usable e-mail address");
        }
        const QString password = newToken().left(16);
        if (store.createAccount(*email, hashPassword(password, cost), std::nullopt, newInviteCode(), 3)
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
        if (!store.addCharacter(account(store, words.plain[0]).id, character)) {
            throw UsageError("a character with that name exists");
        }
    } else if (command == QLatin1String("add-friend")) {
        const Words words = split(rest, {});
        expect(words, 2);
        if (!store.addFriend(account(store, words.plain[0]).id, words.plain[1].trimmed())) {
            throw UsageError("no character " + words.plain[1].toStdString());
        }
    } else if (command == QLatin1String("set-world")) {
        const Words words = split(rest, {});
        expect(words, 3);
        const World world{words.plain[0], number(words.plain[1], "ONLINE"), number(words.plain[2], "CAPACITY")};
        if (world.name.trimmed().isEmpty()) {
            throw UsageError("the world needs a name");
        }
        store.setWorld(world);
    } else if (command == QLatin1String("set-invite-required")) {
        const Words words = split(rest, {});
        expect(words, 1);
        if (words.plain[0] != QLatin1String("yes") && words.plain[0] != QLatin1String("no")) {
            throw UsageError("say yes or no");
        }
        store.setSetting(QStringLiteral("inviteRequired"),
            words.plain[0] == QLatin1String("yes") ? QStringLiteral("true") : QStringLiteral("false"));
    } else {
        throw UsageError("unknown admin command " + command.toStdString());
    }
}

} // namespace quenrith::server
