// The administration command: what it makes, and what it refuses.

#include "server_fixture.h"

#include "server/secrets.h"

#include <QFile>

#include <sys/stat.h>

namespace quenrith::testing {
namespace {

// Adds nothing to ServerFixture but a suite name. The tests follow one pattern: admin() runs a
// command as an operator would, then post() and get() ask the running server whether its answers
// changed.
class Admin : public ServerFixture { };
// Backups of a PostgreSQL database are pg_dump's.
class SqliteAdmin : public Admin { };

TEST_P(Admin, InvitesAndAccounts)
{
    // The code is printed in upper case. The registrations below type it in lower case and still
    // succeed, so case does not matter when an invite is used.
    EXPECT_EQ(admin({"add-invite", "--code", "guild-2026", "--uses", "2"}), QStringLiteral("GUILD-2026"));
    for (const char* email : {"a@example.org", "b@example.org"}) {
        EXPECT_EQ(post(QStringLiteral("auth/register"),
                      Json{{"email", email}, {"password", "0123456789"}, {"inviteCode", "guild-2026"}})
                      .status,
            200);
    }
    // The third registration finds both uses spent. It writes the code in upper case, which shows
    // that the two spellings draw on one count.
    EXPECT_EQ(codeOf(post(QStringLiteral("auth/register"),
                  Json{{"email", "c@example.org"}, {"password", "0123456789"}, {"inviteCode", "GUILD-2026"}})),
        "invalid_invite");

    // The command prints the generated password and nothing else, so its output can be used to
    // sign in as it stands. The address is given in mixed case here and in lower case at the
    // sign-in.
    const QString password = admin({"add-account", "Demo@Example.org"});
    EXPECT_EQ(password.size(), 16);
    EXPECT_EQ(
        post(QStringLiteral("auth/login"), Json{{"email", "demo@example.org"}, {"password", password.toStdString()}})
            .status,
        200);
}

TEST_P(Admin, RefusesWhatItCannotUse)
{
    admin({"add-account", "a@example.org"});
    admin({"add-character", "a@example.org", "Brannoc"});
    // The rows cover a missing or unknown command, bad or missing option values, unknown accounts
    // and characters, duplicates, and too few or too many arguments.
    const QStringList refused[] = {
        {},
        {"launch-rockets"},
        {"add-invite", "--uses", "0"},
        {"add-invite", "--uses", "many"},
        {"add-invite", "--colour", "red"},
        {"add-invite", "--uses"},
        {"add-account", "not-an-address"},
        {"add-account", "a@example.org"},
        {"add-character", "nobody@example.org", "Ilse"},
        {"add-character", "a@example.org", "Brannoc"},
        {"add-character", "a@example.org", "Ilse", "--xp", "-5"},
        {"add-friend", "a@example.org", "Nobody"},
        {"set-world", "Vael", "many", "2000"},
        {"set-world", "Vael", "10"},
        {"set-invite-required", "maybe"},
        {"find", "nobody@example.org"},
        {"unlock", "nobody@example.org"},
        {"end-sessions"},
        {"disable", "nobody@example.org"},
        {"enable", "a@example.org", "b@example.org"},
        {"reset-password", "nobody@example.org"},
        {"reset-password", "a@example.org", "--stdin"}, // no input to read
        {"backup"},
    };
    for (const QStringList& arguments : refused) {
        // The type matters: a StoreError here would mean that bad input got as far as the database
        // and failed there.
        EXPECT_THROW(admin(arguments), server::UsageError) << arguments.join(' ').toStdString();
    }
}

TEST_P(Admin, AddInviteNeverTakesOverAnExistingCode)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    // The whole reply is kept, so the last check notices a change to the number of uses as well as
    // to the code.
    const Json own = json(get(QStringLiteral("auth/my-invite"), QString::fromStdString(tokens["accessToken"])));
    const QString code = QString::fromStdString(own["code"]);
    admin({"add-invite", "--code", "guild"});
    // Three ways to collide: a player's own code, the same code in lower case, and an operator's
    // code typed as guild but given here in upper case.
    for (const QString& taken : {code, code.toLower(), QStringLiteral("GUILD")}) {
        EXPECT_THROW(admin({"add-invite", "--code", taken, "--uses", "99"}), server::UsageError) << taken.toStdString();
    }
    EXPECT_EQ(json(get(QStringLiteral("auth/my-invite"), QString::fromStdString(tokens["accessToken"]))), own);
}

// What each operator command does to an account that is signed in: whether
// the right password still signs in, the old refresh token still renews,
// the old access token still reads.
TEST_P(Admin, OperatorCommandsOnASignedInAccount)
{
    // The last three fields are the HTTP statuses expected after the commands have run.
    struct Case {
        const char* name;
        QList<QStringList> commands; // EMAIL stands for the account's e-mail
        bool refusedBefore; // the sign-in's address used its tries first
        int logIn;
        int renew;
        int read;
    };
    // Disabling ends the sign-ins for good: enabling the account again lets the password work, but
    // the old tokens stay refused. A reset refuses the old password as well as the old tokens,
    // while unlock leaves the tokens alone.
    const Case cases[] = {
        {"find changes nothing", {{"find", "EMAIL"}}, false, 200, 200, 200},
        {"unlock", {{"unlock", "EMAIL"}}, true, 200, 200, 200},
        {"end-sessions", {{"end-sessions", "EMAIL"}}, false, 200, 401, 401},
        {"disable", {{"disable", "EMAIL"}}, false, 401, 401, 401},
        {"disable, enable", {{"disable", "EMAIL"}, {"enable", "EMAIL"}}, false, 200, 401, 401},
        {"reset-password", {{"reset-password", "EMAIL"}}, false, 401, 401, 401},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets an account of its own, so no failed tries or disabled state carry over
        // from the case before.
        const QString email = QStringLiteral("player%1@example.org").arg(++n);
        const Json tokens = signUp(email);
        const auto logIn = [&](const char* password) {
            return post(QStringLiteral("auth/login"), Json{{"email", email.toStdString()}, {"password", password}});
        };
        if (c.refusedBefore) {
            for (int i = 0; i < 5; ++i) {
                logIn("wrong password");
            }
            // Confirms that the right password really is refused before unlock runs; otherwise the
            // 200 expected afterwards would prove nothing.
            ASSERT_EQ(logIn("correct horse").status, 429) << c.name;
        }
        // The command is copied because replaceInStrings changes the list in place and the table
        // is const.
        for (QStringList command : c.commands) {
            admin(command.replaceInStrings(QStringLiteral("EMAIL"), email));
        }

        const HttpResponse signIn = logIn("correct horse");
        EXPECT_EQ(signIn.status, c.logIn) << c.name;
        if (signIn.status != 200) {
            // Exactly what a wrong password gets, so the launcher's text stays.
            EXPECT_EQ(codeOf(signIn), "invalid_credentials") << c.name;
        }
        // The token comes from the sign-up, not from the sign-in just made, so this asks whether
        // the command ended sessions that were already open.
        EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}}).status, c.renew)
            << c.name;
        // Read after the renewal, so the 200 rows also show that renewing does not cut off the
        // older access token.
        EXPECT_EQ(get(QStringLiteral("auth/me"), QString::fromStdString(tokens["accessToken"])).status, c.read)
            << c.name;
        now += 60;
    }
}

TEST_P(Admin, ResetPasswordPrintsANewOneOrReadsIt)
{
    signUp(QStringLiteral("ada@example.org"));
    const QString printed = admin({"reset-password", "ada@example.org"});
    EXPECT_EQ(printed.size(), 16);

    // The line break ends the input and is not part of the password: the sign-in below leaves it
    // out and succeeds.
    QString typed = QStringLiteral("a new password of mine\n");
    QTextStream in(&typed);
    QString output;
    QTextStream out(&output);
    // The context is built by hand because the command needs an input stream to read the password
    // from.
    server::AdminContext context;
    context.cost = server::PasswordCost::minimum();
    context.in = &in;
    server::runAdmin(*store, {"reset-password", "ada@example.org", "--stdin"}, out, context);
    out.flush();
    EXPECT_TRUE(output.isEmpty()); // what the operator typed is not echoed

    struct Case {
        QString password;
        int status;
    };
    // Only the newest password may work; the original and the printed one were each replaced. The
    // two refusals stay below the five tries an address has, so the last sign-in is not answered
    // with 429.
    for (const Case& c : {Case{QStringLiteral("correct horse"), 401}, Case{printed, 401},
             Case{QStringLiteral("a new password of mine"), 200}}) {
        EXPECT_EQ(post(QStringLiteral("auth/login"),
                      Json{{"email", "ada@example.org"}, {"password", c.password.toStdString()}})
                      .status,
            c.status)
            << c.password.toStdString();
    }

    // The first stream has been read, so the refused password needs a new one. Five characters are
    // too few, and the command reports that as a usage error.
    QString shortOne = QStringLiteral("short\n");
    QTextStream shortIn(&shortOne);
    context.in = &shortIn;
    EXPECT_THROW(
        server::runAdmin(*store, {"reset-password", "ada@example.org", "--stdin"}, out, context), server::UsageError);
}

TEST_P(Admin, FindTellsTheStateButNoSecret)
{
    signUp(QStringLiteral("ada@example.org"));
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}});
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "wrong password"}});
    admin({"disable", "ada@example.org"});
    // A try against the disabled account is counted as well: with the one before it, that makes
    // the 2 expected below.
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "wrong password"}});
    const QString found = admin({"find", "ADA@example.org"});
    // The sign-up and the sign-in with the right password both came before disable, which ended
    // them, hence 0 times.
    for (const char* line : {"id: 1", "e-mail: ada@example.org", "created: 2027-01-15T08:00:00Z", "state: disabled",
             "failed sign-ins in the window: 2 from 1 addresses", "signed in: 0 times"}) {
        EXPECT_TRUE(found.contains(QLatin1String(line))) << line << "\n" << found.toStdString();
    }
    // An encoded Argon2 hash starts with its algorithm's name, so finding that text would mean the
    // password hash was printed.
    EXPECT_FALSE(found.contains(QLatin1String("argon2"))) << found.toStdString();

    admin({"enable", "ada@example.org"});
    // A second account signs up here, so a count taken over all accounts would come out higher
    // than the 2 expected for ada.
    signUp(QStringLiteral("bo@example.org"));
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}});
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}});
    EXPECT_TRUE(admin({"find", "ada@example.org"}).contains(QLatin1String("signed in: 2 times")));
}

TEST_P(Admin, MigrateTellsTheVersionAndPurgeDeletesWhatExpired)
{
    // Only the start of the line is compared, so the test need not change with each new schema
    // version.
    EXPECT_TRUE(admin({"migrate"}).startsWith(QLatin1String("schema version ")));
    EXPECT_NE(store->schemaVersion(), 0);

    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    // The store looks tokens up by their hash, so the values the client received are hashed before
    // searching for them.
    const QString refresh = server::tokenHash(QString::fromStdString(tokens["refreshToken"].get<std::string>()));
    const QString access = server::tokenHash(QString::fromStdString(tokens["accessToken"].get<std::string>()));
    server::AdminContext context;
    context.cost = server::PasswordCost::minimum();
    // Purge goes by this clock, so adding to now is what makes a token expire.
    context.clock = [this] { return now; };
    const auto purge = [&] {
        QString printed;
        QTextStream out(&printed);
        server::runAdmin(*store, {"purge"}, out, context);
    };
    // After 15 minutes the access token has expired, the refresh token not.
    now += 16 * 60;
    purge();
    // At 16 minutes the two kinds must part ways: a purge that ignored each token's own expiry
    // would delete both or neither.
    EXPECT_FALSE(store->token(server::TokenKind::access, access).has_value());
    EXPECT_TRUE(store->token(server::TokenKind::refresh, refresh).has_value());
    now += 31 * 24 * 60 * 60;
    purge();
    EXPECT_FALSE(store->token(server::TokenKind::refresh, refresh).has_value());
}

TEST_P(SqliteAdmin, BackupMakesAPrivateCopyAndNeverOverwrites)
{
    signUp(QStringLiteral("ada@example.org"));
    const QString copy = folder.filePath(QStringLiteral("backup.db"));
    admin({"backup", copy});
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The copy is opened as a database of its own, so a truncated or empty file would fail here.
    EXPECT_TRUE(server::SqlStore(copy).accountByEmail(QStringLiteral("ada@example.org")).has_value());

    // The file in the way is not a database at all, so the refusal cannot depend on what it
    // contains.
    QFile other(folder.filePath(QStringLiteral("other.db")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    EXPECT_THROW(admin({"backup", other.fileName()}), server::StoreError);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    // Comparing the full content shows that the refused backup neither emptied the file nor added
    // to it.
    EXPECT_EQ(other.readAll(), QByteArray("keep me"));
}

INSTANTIATE_TEST_SUITE_P(, Admin, bothStores, storeName);
// The backup command is tested on SQLite alone, so this suite is given just that one store kind.
INSTANTIATE_TEST_SUITE_P(, SqliteAdmin, ::testing::Values(StoreKind::sqlite), storeName);

} // namespace
} // namespace quenrith::testing
