// Where the account server's requests run: password hashes on a bounded
// pool, everything else apart, each worker with its own database connection;
// what GET health says; the request log.

#include "raw_http.h"
#include "server_fixture.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;
using server::ServerOptions;

class RequestHandling : public ServerFixture {
protected:
    // A second connection to the database, as a backup or another process
    // would hold it.
    class OtherConnection {
    public:
        // The connection name is fixed, so only one of these may exist at a time. A failed open is
        // reported here but does not end the test; the exec() calls after it would then fail.
        explicit OtherConnection(const server::StoreAddress& address)
        {
            if (address.postgres) {
                db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
                db_.setHostName(address.postgres->host);
                db_.setPort(address.postgres->port);
                db_.setUserName(address.postgres->user);
                db_.setDatabaseName(address.postgres->database);
            } else {
                db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
                db_.setDatabaseName(address.sqliteFile);
            }
            EXPECT_TRUE(db_.open());
        }
        ~OtherConnection()
        {
            db_.close();
            // The member would otherwise still refer to the connection while it is being removed,
            // so it is replaced by an empty handle first.
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
        }
        // The query object is gone on return, but the connection stays, and with it a transaction
        // begun by BEGIN, until ROLLBACK or the destructor.
        bool exec(const QString& sql) { return QSqlQuery(db_).exec(sql); }

    private:
        QString name_ = QStringLiteral("other-connection");
        QSqlDatabase db_;
    };

    // The email goes into the JSON unescaped, so it must not contain quotes or backslashes.
    static QByteArray logIn(const char* email)
    {
        return rawRequest(
            "POST", "/auth/login", {}, QByteArray(R"({"email":")") + email + R"(","password":"correct horse"})");
    }
};

TEST_P(RequestHandling, AFullHashQueueIsAnswered503AtOnceWhileOtherRequestsGoOn)
{
    // One hash thread held at a gate, one place in the queue.
    auto gate = std::make_shared<std::counting_semaphore<64>>(0);
    // Both are shared and captured by value, so the hook's copies stay valid for as long as the
    // server's options hold it, even past the end of this test's body.
    auto entered = std::make_shared<std::atomic<int>>(0);
    ServerOptions options;
    options.signInRate = {1000, 1000};
    options.hashThreads = 1;
    options.hashQueuePerThread = 1;
    // Counts the arrival first and then blocks, so entered tells that a hash thread is now
    // occupied.
    options.beforeHash = [gate, entered] {
        ++*entered;
        gate->acquire();
    };
    start(options);

    std::vector<std::unique_ptr<RawClient>> signIns;
    const auto signIn = [&] {
        signIns.push_back(std::make_unique<RawClient>(port));
        signIns.back()->send(logIn("nobody@example.org"));
    };
    signIn();
    // The first sign-in must have left the queue and hold the only thread before the others are
    // sent. Otherwise it might still take up the queue's one place, and the number of refusals
    // would vary.
    ASSERT_TRUE(waitUntil([&] { return *entered == 1; }, 5000));
    // Of these three one fills the queue and two find it full. Together with the one at the gate,
    // four sign-ins give two refusals.
    for (int i = 0; i < 3; ++i) {
        signIn();
    }
    // With the gate shut, whatever answers did not wait for a hash.
    std::vector<bool> answeredAtOnce;
    for (auto& client : signIns) {
        // The two that are held up each use the full second and give an empty reply. Which of the
        // later three got the place is not fixed, so the outcome is recorded by index and only the
        // number is checked.
        const QByteArray reply = client->reply(1000);
        answeredAtOnce.push_back(!reply.isEmpty());
        if (!reply.isEmpty()) {
            EXPECT_EQ(RawClient::statusOf(reply), 503);
            EXPECT_EQ(RawClient::headerIn(reply, "Retry-After"), "1");
            EXPECT_EQ(RawClient::bodyOf(reply), R"({"code":"busy"})");
        }
    }
    EXPECT_EQ(std::count(answeredAtOnce.begin(), answeredAtOnce.end(), true), 2);
    RawClient reader(port);
    // Sent while the gate is still shut: neither the settings nor the health check may depend on a
    // free hash thread.
    reader.send(rawRequest("GET", "/auth/settings") + rawRequest("GET", "/health"));
    EXPECT_EQ(RawClient::statusOf(reader.reply(1000)), 200);
    EXPECT_EQ(RawClient::statusOf(reader.reply(1000)), 200);

    // The two that waited are answered once the gate opens.
    gate->release(64);
    for (std::size_t i = 0; i < signIns.size(); ++i) {
        if (!answeredAtOnce[i]) {
            // There is no such account, yet the sign-in reached the hash, as entered showed, and
            // only then is it refused.
            EXPECT_EQ(RawClient::statusOf(signIns[i]->reply()), 401);
        }
    }
}

TEST_P(RequestHandling, ALockedDatabaseHoldsUpOnlyTheRequestsThatWrite)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    const QByteArray bearer = "Authorization: Bearer " + QByteArray::fromStdString(tokens["accessToken"]) + "\r\n";
    admin({"set-world", "Vael", "412", "2000"});
    OtherConnection other(address);
    // What a backup or another process's writer holds: all writes wait.
    if (GetParam() == StoreKind::sqlite) {
        // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take it only with the
        // first write, and nothing would be held up.
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
    } else {
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN")));
        // This mode conflicts with every write to the table but lets plain SELECTs through, which
        // is what the reads below rely on.
        ASSERT_TRUE(other.exec(QStringLiteral("LOCK TABLE tokens IN EXCLUSIVE MODE")));
    }

    // More writes than there are threads for them wait for the write lock...
    std::vector<std::unique_ptr<RawClient>> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(std::make_unique<RawClient>(port));
        writers.back()->send(rawRequest("POST", "/auth/game-session", bearer, "{}"));
    }
    // Runs the event loop for 100 ms so that the writes are sent and reach the server before the
    // reads are tried.
    waitUntil([] { return false; }, 100);
    // ...while reads answer at once.
    for (const QByteArray& request : {rawRequest("GET", "/auth/worlds"), rawRequest("GET", "/health"),
             rawRequest("GET", "/api/characters", bearer)}) {
        RawClient reader(port);
        reader.send(request);
        EXPECT_EQ(RawClient::statusOf(reader.reply(1000)), 200) << request.left(30).constData();
    }
    for (auto& writer : writers) {
        // Nothing has been read from these sockets yet, so waiting bytes would mean that a write
        // had been answered. This has to be checked before the lock is given up.
        EXPECT_TRUE(writer->received.isEmpty() && writer->socket.bytesAvailable() == 0);
    }

    // Ends the transaction and with it the lock; each waiting write must now succeed rather than
    // have failed in the meantime.
    ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    for (auto& writer : writers) {
        EXPECT_EQ(RawClient::statusOf(writer->reply()), 200);
    }
}

TEST_P(RequestHandling, TheServerCanBeDestroyedWithRequestsUnderWay)
{
    ServerOptions options;
    options.signInRate = {1000, 1000};
    // Each hash takes at least 200 ms, so sign-ins are still in progress when the server is
    // destroyed after about 50 ms.
    options.beforeHash = [] { QThread::msleep(200); };
    start(options);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send(logIn("nobody@example.org"));
    }
    RawClient partial(port);
    // A request cut off in the middle of its header, so that a connection still being read is
    // among those open at the end.
    partial.send("GET /auth/settings HTTP/1.1\r\nHo");
    waitUntil([] { return false; }, 50);

    // Destroys the server with the sign-ins pending. Whether they get a reply is left open; only
    // the close of every connection is required.
    accountServer.reset();
    for (auto& client : clients) {
        EXPECT_TRUE(client->closedWithin(3000));
    }
    EXPECT_TRUE(partial.closedWithin(3000));
}

TEST_P(RequestHandling, HealthSaysWhetherTheDatabaseAnswers)
{
    EXPECT_EQ(get(QStringLiteral("health")).body, R"({"database":"ok"})");

    {
        // The block closes this connection before health is asked. Without the table the database
        // can still be opened, so the 503 shows that the health check needs more than a
        // connection.
        OtherConnection other(address);
        ASSERT_TRUE(other.exec(QStringLiteral("DROP TABLE settings")));
    }
    const HttpResponse broken = get(QStringLiteral("health"));
    EXPECT_EQ(broken.status, 503);
    EXPECT_EQ(broken.body, R"({"database":"unavailable"})");

    ServerOptions options;
    options.log = [](const QByteArray&) {};
    // The folder does not exist, so this store cannot be opened. The server must start all the
    // same and report the trouble through health. It uses SQLite in both runs of the test.
    server::AccountServer unopenable(
        [] { return std::make_unique<server::SqlStore>(QStringLiteral("/nonexistent/folder/accounts.db")); }, options);
    // Port 0 lets the system pick a free one, which start() gives back.
    const quint16 other = unopenable.start(QHostAddress::LocalHost, 0);
    const HttpResponse missing = runTask(http.get(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(other)), {}));
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(missing.body, R"({"database":"unavailable"})");
}

TEST_P(RequestHandling, OneLogLinePerRequestWithoutSecrets)
{
    // This password and the wrong one below share the word "horse", so a single search of the log
    // finds either.
    const Json tokens = signUp(QStringLiteral("ada@example.org"), QStringLiteral("secret horse"));
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    get(QStringLiteral("api/characters"), access);
    post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "wrong horse"}});
    get(QStringLiteral("auth/nothing%0d%0aforged"));

    // One line for each of the four requests. The test must stop here on another number, since the
    // loop uses the same index for expected.
    ASSERT_EQ(logLines.size(), 4);
    const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST) (\S+) (\d{3}) \d+\.\dms account=(\d+|-)$)"));
    // The account is known only where an access token was accepted: registering and a failed
    // sign-in are logged with "-", the request for characters with the first account's number 1.
    const struct {
        const char* path;
        const char* status;
        const char* account;
    } expected[] = {
        {"/auth/register", "200", "-"},
        {"/api/characters", "200", "1"},
        {"/auth/login", "401", "-"},
        {"/auth/nothing??forged", "404", "-"},
    };
    for (qsizetype i = 0; i < logLines.size(); ++i) {
        const QString line = QString::fromUtf8(logLines[i]);
        const QRegularExpressionMatch match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(2), QLatin1String(expected[i].path));
        EXPECT_EQ(match.captured(3), QLatin1String(expected[i].status));
        EXPECT_EQ(match.captured(4), QLatin1String(expected[i].account));
        // Neither the email, the passwords nor the two tokens may show up in any line, whatever
        // the request's outcome.
        for (const QString& secret : {QStringLiteral("ada@example.org"), QStringLiteral("horse"), access,
                 QString::fromStdString(tokens["refreshToken"].get<std::string>())}) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, RequestHandling, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
