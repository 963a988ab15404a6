// The account rules called directly, with the client address each call
// comes from, over a real database file: sign-in limits per address, a
// renewal that fails midway, several connections at once, file modes.

#include "server/accounts.h"
#include "server/admin.h"
#include "server/sql_store.h"
#include "server_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace quenrith::testing {
namespace {

using server::Accounts;
using server::ApiError;
using server::ServerOptions;
using server::SqlStore;

// The tests share these two, so a sign-in with rightPassword can fail only because of a limit or a
// store error, not the password itself.
const QString owner = QStringLiteral("ada@example.org");
const QString rightPassword = QStringLiteral("correct horse");

// Each test runs once per store kind. SetUp picks the database, open() makes independent
// connections to it, and options() ties the rules to the fixture's clock, so a test moves time by
// adding to now.
class AccountRules : public ::testing::TestWithParam<StoreKind> {
protected:
    // The directory is deleted with the fixture, after the test body's local stores have closed
    // their connections.
    QTemporaryDir folder;
    server::StoreAddress address;
    // Unix time in seconds. It stands still unless a test adds to it, so window edges can be hit
    // to the second.
    qint64 now = 1'800'000'000;

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(folder.isValid());
        address = freshStore(GetParam(), folder);
    }

    QString file() const { return address.sqliteFile; }

    // A new connection to the test's database.
    template <class S = SqlStore> std::unique_ptr<S> open() const
    {
        // S needs both constructors, one per store kind; FailingStore gets them by inheriting
        // SqlStore's.
        return address.postgres ? std::make_unique<S>(*address.postgres) : std::make_unique<S>(address.sqliteFile);
    }

    ServerOptions options()
    {
        ServerOptions options;
        options.passwordCost = server::PasswordCost::minimum();
        // The clock reads now at each call instead of copying it, so a later change also reaches
        // Accounts objects that already exist. The lambda holds this, so it must not outlive the
        // fixture.
        options.clock = [this] { return now; };
        return options;
    }

    void addOwner(server::Store& store)
    {
        QString printed;
        QTextStream out(&printed);
        // The registration below brings no invite, so the requirement has to be off before it
        // runs.
        server::runAdmin(store, {"set-invite-required", "no"}, out, server::PasswordCost::minimum());
        Accounts(store, options()).registerAccount(owner, rightPassword, QString());
    }

    // The status a sign-in gets: 200, or the refusal's.
    static int statusOf(Accounts& accounts, const QString& email, const QString& password, const QString& source)
    {
        // Only ApiError becomes a status. A StoreError passes through, so a broken database cannot
        // be mistaken for a refused sign-in.
        try {
            accounts.logIn(email, password, source);
            return 200;
        } catch (const ApiError& refusal) {
            return refusal.status;
        }
    }
};

TEST_P(AccountRules, AStrangersWrongPasswordsNeverKeepTheOwnerOut)
{
    const auto opened = open();
    SqlStore& store = *opened;
    addOwner(store);
    Accounts accounts(store, options());
    const QString stranger = QStringLiteral("203.0.113.9");
    const QString home = QStringLiteral("198.51.100.7");

    // The two strings are references, so whatever a row names must outlive the table. The advance
    // is added before the row's try, and the sums carry over from row to row.
    struct Step {
        const char* name;
        qint64 advance;
        const QString& source;
        const QString& password;
        int status;
    };
    const QString wrong = QStringLiteral("wrong password");
    // The rows depend on their order. The five wrong tries fall at second 0, the owner signs in at
    // 1, the stranger is still refused at 1 + 898 = 899, and at 900 the 15-minute window has
    // passed. The fifth wrong try already answers 429, not 401.
    const Step steps[] = {
        {"stranger 1", 0, stranger, wrong, 401},
        {"stranger 2", 0, stranger, wrong, 401},
        {"stranger 3", 0, stranger, wrong, 401},
        {"stranger 4", 0, stranger, wrong, 401},
        {"stranger 5: the address's last try", 0, stranger, wrong, 429},
        {"stranger's address is refused", 0, stranger, rightPassword, 429},
        {"the owner from home", 1, home, rightPassword, 200},
        {"the owner's typo from home", 0, home, wrong, 401},
        {"and the right password after it", 0, home, rightPassword, 200},
        {"stranger still refused at the end of the window", 898, stranger, wrong, 429},
        {"the stranger's count aged out", 1, stranger, wrong, 401},
        {"counting again from one", 0, stranger, wrong, 401},
    };
    for (const Step& step : steps) {
        now += step.advance;
        EXPECT_EQ(statusOf(accounts, owner, step.password, step.source), step.status) << step.name;
    }
}

TEST_P(AccountRules, PastTheAccountsCeilingOnlyAddressesThatSignedItInMayTry)
{
    const auto opened = open();
    SqlStore& store = *opened;
    addOwner(store);
    Accounts accounts(store, options());
    const QString home = QStringLiteral("198.51.100.7");
    // Home must sign in before the guesses begin: this success is what lets it through once the
    // ceiling is reached.
    ASSERT_EQ(statusOf(accounts, owner, rightPassword, home), 200);
    // Four addresses use their five tries each: 20, the account's ceiling.
    for (int address = 0; address < 4; ++address) {
        for (int i = 0; i < 5; ++i) {
            // The status is dropped on purpose, since an address's fifth guess is answered
            // differently from its first four. What matters is that all twenty are counted.
            statusOf(accounts, owner, QStringLiteral("guess %1").arg(i), QStringLiteral("203.0.113.%1").arg(address));
        }
    }
    struct Case {
        const char* name;
        QString source;
        QString password;
        int status;
    };
    // The same typo gets 429 from a new address and 401 from home: past the ceiling a new address
    // is turned away whatever password it brings, while home's is still checked.
    const Case cases[] = {
        {"a new address, a wrong guess", QStringLiteral("192.0.2.1"), QStringLiteral("guess"), 429},
        {"the right password from a new address", QStringLiteral("192.0.2.2"), rightPassword, 429},
        {"a typo from home", home, QStringLiteral("guess"), 401},
        {"the right password from home", home, rightPassword, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(accounts, owner, c.password, c.source), c.status) << c.name;
    }
    // An hour after the first failure the ceiling's count starts again.
    now += 60 * 60;
    // 401 shows that the password was checked again, from the very address that got 429 above.
    EXPECT_EQ(statusOf(accounts, owner, QStringLiteral("guess"), QStringLiteral("192.0.2.1")), 401);
}

// File modes and SQLite's own backups.
class SqliteFiles : public AccountRules { };

// A store whose token writes fail on demand, as a full disk would.
class FailingStore : public SqlStore {
public:
    using SqlStore::SqlStore;
    // Off at first, because the sign-in that hands out the first refresh token has to store tokens
    // too.
    bool failTokens = false;
    void addToken(const server::TokenRecord& token) override
    {
        // Throwing before the base call leaves the new token unwritten, so what the renewal wrote
        // earlier is all there is to undo.
        if (failTokens) {
            throw server::StoreError("database or disk is full");
        }
        SqlStore::addToken(token);
    }
};

TEST_P(AccountRules, ARenewalThatFailsMidwayLeavesTheOldRefreshTokenUsable)
{
    // The store must be opened as FailingStore: Accounts reaches the override through the virtual
    // addToken.
    const auto opened = open<FailingStore>();
    FailingStore& store = *opened;
    addOwner(store);
    Accounts accounts(store, options());
    const server::TokenReply signedIn = accounts.logIn(owner, rightPassword, QStringLiteral("198.51.100.7"));

    store.failTokens = true;
    // The store's own exception has to come out of refresh, not a refusal that would tell the
    // client its token is bad.
    EXPECT_THROW(accounts.refresh(signedIn.refreshToken), server::StoreError);
    store.failTokens = false;
    // Long after the grace time: the failed renewal left nothing behind.
    now += 10 * 60;
    // If the failed call had left the token marked as used, this one would count as a reuse and
    // throw, failing the test.
    const server::TokenReply renewed = accounts.refresh(signedIn.refreshToken);
    EXPECT_EQ(accounts.authorise(renewed.accessToken).email, owner);
    EXPECT_NO_THROW(accounts.refresh(renewed.refreshToken));
}

TEST_P(AccountRules, ConnectionsRacingForAnAddressesLastTriesGetExactlyThem)
{
    {
        // The account is made once and this connection closed before the threads start, so they
        // race over sign-ins alone.
        const auto opened = open();
        SqlStore& store = *opened;
        addOwner(store);
    }
    // Four threads add to these counters, so they are atomic.
    std::atomic<int> refusedAsWrong = 0;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference works because the threads are joined before the locals go out of
        // scope.
        threads.emplace_back([&] {
            try {
                // Each thread has its own connection, as each server thread does.
                const auto opened = open();
                SqlStore& store = *opened;
                // The threads all read now through this clock, and none changes it while they run.
                Accounts accounts(store, options());
                for (int i = 0; i < 6; ++i) {
                    if (statusOf(accounts, owner, QStringLiteral("wrong password"), QStringLiteral("203.0.113.9"))
                        == 401) {
                        ++refusedAsWrong;
                    }
                }
            } catch (const std::exception&) {
                // An exception that left the thread's function would end the whole test program,
                // so it is counted here and checked after the join.
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Checked first, because a thread that failed made fewer tries and the count below would mean
    // little. With none failed there were 4 x 6 = 24 tries, 20 of them refused for the limit.
    EXPECT_EQ(failures, 0);
    // Tries one to four are wrong passwords; the fifth and every later one
    // are too_many_attempts, however the threads interleave.
    EXPECT_EQ(refusedAsWrong, 4);
}

TEST_P(AccountRules, ConnectionsRacingForAnAccountsLastTriesGetExactlyThem)
{
    // Six addresses have made 3 tries each: 18 of the account's 20. When
    // they all try again at once, the first two tries bring it to 20 and
    // every later one finds the ceiling reached (and none of them signed
    // the account in): exactly two are counted, whichever connections win.
    const server::LoginLimits limits{now - 900, 5, now - 3600, 20};
    // With 3 of its 5 tries used, an address making its fourth is still under its own limit. A
    // refusal can therefore come only from the account's ceiling: 6 x 3 = 18, which leaves two.
    const int addresses = 6;
    for (int round = 0; round < 3; ++round) {
        // A new e-mail gives each round an account count that starts from zero.
        const QString email = QStringLiteral("target%1@example.org").arg(round);
        {
            const auto store = open();
            for (int address = 0; address < addresses; ++address) {
                for (int i = 0; i < 3; ++i) {
                    store->countLoginAttempt(email, QStringLiteral("203.0.113.%1").arg(address), now, limits, false);
                }
            }
        }
        std::atomic<int> allowed = 0;
        std::atomic<int> failures = 0;
        // The threads open their connections first and then meet here, so the time it takes to
        // connect does not spread the tries out.
        std::barrier ready(addresses);
        std::vector<std::thread> threads;
        for (int address = 0; address < addresses; ++address) {
            // The address is captured by value because the loop changes it while earlier threads
            // are running.
            threads.emplace_back([&, address] {
                try {
                    const auto store = open();
                    ready.arrive_and_wait();
                    if (store->countLoginAttempt(email, QStringLiteral("203.0.113.%1").arg(address), now, limits, false)
                            .allowed) {
                        ++allowed;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(failures, 0) << "round " << round;
        EXPECT_EQ(allowed, 2) << "round " << round;
    }
}

TEST_P(SqliteFiles, DatabaseFilesAndBackupsAreTheOwnersAlone)
{
    // With the mask cleared, the modes checked below come from the store's own code and not from
    // the umask of whoever runs the tests.
    const mode_t previous = ::umask(0);
    std::unique_ptr<SqlStore> store;
    // The umask belongs to the whole process, so it is put back on the failing path too; otherwise
    // later tests would run with it cleared.
    try {
        store = std::make_unique<SqlStore>(file());
        addOwner(*store);
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);

    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits. If stat
    // fails, the zeroed struct gives mode 0, which also fails the comparison.
    const auto modeOf = [](const QString& path) {
        struct stat status { };
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        return status.st_mode & 07777;
    };
    // The store must still be open here, since SQLite normally removes the -wal and -shm files
    // when the last connection closes.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        EXPECT_EQ(modeOf(file() + suffix), 0600u) << suffix.toStdString();
    }

    const QString copy = folder.filePath(QStringLiteral("copy.db"));
    store->backup(copy);
    EXPECT_EQ(modeOf(copy), 0600u);
    // Opening the copy as a store shows that it is a working database with the account in it, not
    // merely a file with the right mode.
    EXPECT_TRUE(SqlStore(copy).accountByEmail(owner).has_value());
    // An existing file is never overwritten.
    EXPECT_THROW(store->backup(copy), server::StoreError);
    EXPECT_TRUE(SqlStore(copy).accountByEmail(owner).has_value());
}

// The empty first argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(, AccountRules, bothStores, storeName);
// These tests look at files on disk, so they run for SQLite alone. The tests of AccountRules are
// not repeated under this suite, although it derives from that class.
INSTANTIATE_TEST_SUITE_P(, SqliteFiles, ::testing::Values(StoreKind::sqlite), storeName);

} // namespace
} // namespace quenrith::testing
