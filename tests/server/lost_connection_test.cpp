// The database drops the server's connections, as a restart or a fail-over
// of the database does: a request may fail on its dropped connection, and
// the ones after it are answered again on a new one.
#include "server_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

using namespace quenrith;
using namespace quenrith::testing;

namespace {

// Ends every other connection to the test's database.
void dropConnections(const server::PostgresTarget& target)
{
    const QString name = QStringLiteral("quenrith-drop-connections");
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
        QSqlQuery query(db);
        if (!db.open()) {
            failure = db.lastError().text();
        } else if (!query.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                              "WHERE datname = current_database() AND pid <> pg_backend_pid()"))) {
            failure = query.lastError().text();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

// The statuses of the same request made three times.
std::vector<int> threeTimes(const std::function<int()>& request)
{
    return {request(), request(), request()};
}

class LostConnection : public ServerFixture { };

TEST_P(LostConnection, RequestsAfterTheFirstFailureAreAnsweredOnANewConnection)
{
    // One thread of each kind: each has one connection to lose.
    server::ServerOptions options;
    options.signInRate = {1000, 1000};
    options.readThreads = 1;
    options.renewalThreads = 1;
    options.hashThreads = 1;
    start(options);
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    QString refresh = QString::fromStdString(tokens["refreshToken"].get<std::string>());
    // Each thread has opened its connection.
    ASSERT_EQ(get(QStringLiteral("api/characters"), access).status, 200);
    const HttpResponse renewed = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", refresh.toStdString()}});
    ASSERT_EQ(renewed.status, 200);
    refresh = QString::fromStdString(json(renewed)["refreshToken"].get<std::string>());

    dropConnections(*address.postgres);

    const std::vector<int> reads = threeTimes([&] { return get(QStringLiteral("api/characters"), access).status; });
    EXPECT_EQ(reads[1], 200) << "first: " << reads[0];
    EXPECT_EQ(reads[2], 200);
    // A renewal that failed changed nothing: its retry renews the same token.
    const std::vector<int> renewals = threeTimes([&] {
        const HttpResponse reply = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", refresh.toStdString()}});
        if (reply.status == 200) {
            refresh = QString::fromStdString(json(reply)["refreshToken"].get<std::string>());
        }
        return reply.status;
    });
    EXPECT_EQ(renewals[1], 200) << "first: " << renewals[0];
    EXPECT_EQ(renewals[2], 200);
    const std::vector<int> signIns = threeTimes([&] {
        return post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}})
            .status;
    });
    EXPECT_EQ(signIns[1], 200) << "first: " << signIns[0];
    EXPECT_EQ(signIns[2], 200);
}

} // namespace

// Only PostgreSQL drops connections: an SQLite file has none to lose.
INSTANTIATE_TEST_SUITE_P(, LostConnection, ::testing::Values(StoreKind::postgresql), storeName);
