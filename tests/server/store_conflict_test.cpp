// Transactions that the database ends to settle a conflict (a deadlock, a
// serialization failure) are run again, a few times; a request whose
// transaction keeps meeting them is answered 503 with Retry-After, and the
// request log says how often it was run again.

#include "server/sql_store.h"
#include "server_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

namespace quenrith::testing {
namespace {

using server::SqlStore;

class StoreConflicts : public ::testing::TestWithParam<StoreKind> {
protected:
    QTemporaryDir folder;
    server::StoreAddress address;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        address = freshStore(GetParam(), folder);
    }
};

TEST_P(StoreConflicts, ADeadlockedTransactionRunsAgainAndBothEndWell)
{
    // Two transactions take two accounts' rows in opposite orders: the
    // database ends one of them, which then runs again after the other.
    qint64 ids[2] = {};
    {
        SqlStore store(*address.postgres);
        for (int i = 0; i < 2; ++i) {
            const QString email = QStringLiteral("p%1@example.org").arg(i);
            store.createAccount(email, QStringLiteral("hash"), std::nullopt, QStringLiteral("OWN-%1").arg(i), 3, 0);
            ids[i] = store.accountByEmail(email)->id;
        }
    }
    std::barrier bothHoldOne(2);
    std::atomic<int> failures = 0;
    std::atomic<int> retries = 0;
    const auto lockBoth = [&](qint64 first, qint64 second) {
        try {
            SqlStore store(*address.postgres);
            bool met = false;
            store.atomically([&] {
                store.setDisabled(first, false);
                if (!std::exchange(met, true)) {
                    bothHoldOne.arrive_and_wait();
                }
                store.setDisabled(second, false);
            });
            retries += store.takeRetries();
        } catch (const std::exception&) {
            ++failures;
        }
    };
    std::thread one(lockBoth, ids[0], ids[1]);
    std::thread other(lockBoth, ids[1], ids[0]);
    one.join();
    other.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(retries, 1);
}

// A store whose renewals meet a conflict as often as the test says.
class ConflictingStore : public SqlStore {
public:
    using SqlStore::SqlStore;
    std::shared_ptr<std::atomic<int>> conflicts;

    bool markUsed(const QString& hash, qint64 now) override
    {
        if (conflicts->fetch_sub(1) > 0) {
            throw server::StoreConflict("could not serialize access due to concurrent update");
        }
        return SqlStore::markUsed(hash, now);
    }
};

std::unique_ptr<server::Store> openConflicting(
    const server::StoreAddress& address, std::shared_ptr<std::atomic<int>> conflicts)
{
    auto store = address.postgres ? std::make_unique<ConflictingStore>(*address.postgres)
                                  : std::make_unique<ConflictingStore>(address.sqliteFile);
    store->conflicts = std::move(conflicts);
    return store;
}

class ConflictReplies : public ServerFixture { };

TEST_P(ConflictReplies, RetriedThenAnswered503WithRetryAfter)
{
    struct Case {
        const char* name;
        int conflicts;
        int status;
        const char* logged; // in the request's log line
    };
    const Case cases[] = {
        {"one conflict", 1, 200, " retries=1"},
        {"three", 3, 200, " retries=3"},
        {"more than the retries", 4, 503, " retries=3"},
    };
    for (const Case& c : cases) {
        const Json tokens = signUp(QStringLiteral("player%1@example.org").arg(c.conflicts));
        auto conflicts = std::make_shared<std::atomic<int>>(c.conflicts);
        server::ServerOptions options;
        options.passwordCost = server::PasswordCost::minimum();
        options.clock = [this] { return now; };
        options.log = [this](const QByteArray& line) { logLines.append(line); };
        accountServer.reset();
        accountServer = std::make_unique<server::AccountServer>(
            [address = address, conflicts] { return openConflicting(address, conflicts); }, options);
        port = accountServer->start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        logLines.clear();

        const HttpResponse reply = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}});
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 503) {
            EXPECT_EQ(codeOf(reply), "busy") << c.name;
            EXPECT_EQ(reply.header("Retry-After").value_or(""), "1") << c.name;
            // Nothing was done: the token still renews.
            *conflicts = 0;
            EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}}).status, 200)
                << c.name;
        }
        ASSERT_FALSE(logLines.isEmpty()) << c.name;
        EXPECT_TRUE(logLines.front().contains("/auth/refresh " + QByteArray::number(c.status)))
            << logLines.front().toStdString();
        EXPECT_TRUE(logLines.front().endsWith(c.logged)) << logLines.front().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, StoreConflicts, ::testing::Values(StoreKind::postgresql), storeName);
INSTANTIATE_TEST_SUITE_P(, ConflictReplies, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
