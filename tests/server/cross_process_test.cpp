// Two quenrith-server processes on one PostgreSQL database, raced against
// each other: what one process decides, the other must see at once.

#include "postgres_cluster.h"
#include "raw_http.h"
#include "server/admin.h"
#include "server/store_address.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace quenrith::testing {
namespace {

// One server process, answering on a port it picked.
class ServerProcess {
public:
    // Blocks until the server has printed its port. If that does not happen, port_ stays 0 and the
    // constructor still returns, so the caller has to check port().
    explicit ServerProcess(const QString& url)
    {
        // The server's errors go straight to the test's own error output, leaving standard output
        // free to be read for the port.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free one, so two servers can run side by side. Trusting
        // the proxy makes the server take the client's address from X-Real-IP, which is how one
        // machine can play several clients.
        process_.start(QStringLiteral(QUENRITH_SERVER_BINARY),
            {QStringLiteral("serve"), QStringLiteral("--database"), url, QStringLiteral("--port"), QStringLiteral("0"),
                QStringLiteral("--trust-proxy"), QStringLiteral("--hash-threads"), QStringLiteral("2")});
        static const QRegularExpression listening(QStringLiteral("port (\\d+)"));
        QByteArray said;
        // Output can arrive in pieces, so it is gathered and searched again after each read. The
        // 20 seconds limit each wait, not the whole start.
        while (port_ == 0 && process_.waitForReadyRead(20'000)) {
            said += process_.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromLatin1(said));
            if (match.hasMatch()) {
                port_ = static_cast<quint16>(match.captured(1).toUInt());
            }
        }
    }
    ~ServerProcess()
    {
        // The server is first asked to stop and gets 15 seconds to do so. After a kill the process
        // is still waited for, so it has ended before the QProcess is destroyed.
        process_.terminate();
        if (!process_.waitForFinished(15'000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

using nlohmann::json;

// Each test gets a fresh database with two servers on it. The servers share nothing the tests set
// up except that database, so when one respects what the other decided, it learned it there.
class CrossProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = PostgresCluster::instance().freshDatabase();
        // Written before either server starts, so both begin with invites required.
        admin({"set-invite-required", "yes"});
        servers[0] = std::make_unique<ServerProcess>(PostgresCluster::url(target));
        servers[1] = std::make_unique<ServerProcess>(PostgresCluster::url(target));
        // Port 0 means that the server did not report in; stopping here avoids sending requests to
        // nowhere.
        ASSERT_NE(servers[0]->port(), 0);
        ASSERT_NE(servers[1]->port(), 0);
    }

    QString admin(const QStringList& arguments)
    {
        // A connection of its own for each command, so a change reaches the servers through the
        // database and not through a call to them.
        const std::unique_ptr<server::Store> store = server::openStore({QString(), target});
        QString printed;
        QTextStream out(&printed);
        server::runAdmin(*store, arguments, out, server::PasswordCost::minimum());
        out.flush();
        return printed.trimmed();
    }

    // Sends every request at once, request i to server i % 2, each from
    // the address its X-Real-IP names; gives each reply's status and body.
    struct Reply {
        int status = 0;
        json body;
    };
    std::vector<Reply> race(const std::vector<std::pair<QByteArray, json>>& requests)
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        // All connections are opened before the first request is sent, so connecting does not
        // stagger the race.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            clients.push_back(std::make_unique<RawClient>(servers[i % 2]->port()));
        }
        for (std::size_t i = 0; i < requests.size(); ++i) {
            clients[i]->send(rawRequest("POST", requests[i].first, "X-Real-IP: " + source + "\r\n",
                QByteArray::fromStdString(requests[i].second.dump())));
        }
        // Replies are read only after the last request has gone out; waiting for one in between
        // would turn the race into a queue. They come back in the order of the requests.
        std::vector<Reply> replies;
        for (const auto& client : clients) {
            const QByteArray reply = client->reply(30'000);
            const QByteArray body = RawClient::bodyOf(reply);
            // With exceptions off, a body that is not JSON becomes a discarded value, so the
            // status can still be checked.
            replies.push_back({RawClient::statusOf(reply), json::parse(body.toStdString(), nullptr, false)});
        }
        return replies;
    }
    // One request to the server chosen by index, finished before it returns, for tests in which
    // the order of steps matters.
    Reply call(int server, const QByteArray& path, const json& body)
    {
        RawClient client(servers[server]->port());
        client.send(rawRequest("POST", path, "X-Real-IP: " + source + "\r\n", QByteArray::fromStdString(body.dump())));
        const QByteArray reply = client.reply(30'000);
        return {RawClient::statusOf(reply), json::parse(RawClient::bodyOf(reply).toStdString(), nullptr, false)};
    }
    static int count(const std::vector<Reply>& replies, int status)
    {
        return static_cast<int>(std::count_if(
            replies.begin(), replies.end(), [status](const Reply& reply) { return reply.status == status; }));
    }

    server::PostgresTarget target;
    std::unique_ptr<ServerProcess> servers[2];
    // Both call() and race() send this as the client's address, so a test becomes another client
    // by changing it.
    QByteArray source = "198.51.100.20";
};

TEST_F(CrossProcess, TheSameEmailRegisteredThroughBothIsTakenOnce)
{
    std::vector<std::pair<QByteArray, json>> requests;
    for (int i = 0; i < 6; ++i) {
        // Each request has an invite of its own, so the e-mail is the one thing they compete for
        // and the five refusals must be 409.
        requests.push_back({"/auth/register",
            {{"email", "ada@example.org"}, {"password", "correct horse"},
                {"inviteCode", admin({"add-invite"}).toStdString()}}});
    }
    const std::vector<Reply> replies = race(requests);
    EXPECT_EQ(count(replies, 200), 1);
    EXPECT_EQ(count(replies, 409), 5);
}

TEST_F(CrossProcess, AnInviteWithNUsesServesExactlyNRegistrations)
{
    const int uses = 3;
    const std::string code = admin({"add-invite", "--uses", QString::number(uses)}).toStdString();
    std::vector<std::pair<QByteArray, json>> requests;
    // Six different e-mails share one code, three requests to each server. If each server kept its
    // own count of the uses, all six could succeed.
    for (int i = 0; i < uses + 3; ++i) {
        requests.push_back({"/auth/register",
            {{"email", "player" + std::to_string(i) + "@example.org"}, {"password", "correct horse"},
                {"inviteCode", code}}});
    }
    const std::vector<Reply> replies = race(requests);
    EXPECT_EQ(count(replies, 200), uses);
    EXPECT_EQ(count(replies, 403), 3);
}

TEST_F(CrossProcess, ARefreshTokenReusedThroughTheOtherEndsTheSignIn)
{
    // The sign-up's token A is renewed to B on server 0, and B to C on server 1. Then A is shown
    // to server 1, which did not do A's renewal and can know of it only through the database.
    const Reply signedUp = call(0, "/auth/register",
        {{"email", "ada@example.org"}, {"password", "correct horse"},
            {"inviteCode", admin({"add-invite"}).toStdString()}});
    ASSERT_EQ(signedUp.status, 200);
    const Reply first = call(0, "/auth/refresh", {{"refreshToken", signedUp.body["refreshToken"]}});
    ASSERT_EQ(first.status, 200);
    // The renewed token is used in turn: the first one's renewal was claimed.
    const Reply second = call(1, "/auth/refresh", {{"refreshToken", first.body["refreshToken"]}});
    ASSERT_EQ(second.status, 200);

    EXPECT_EQ(call(1, "/auth/refresh", {{"refreshToken", signedUp.body["refreshToken"]}}).status, 401);
    // Whoever holds the newest token is signed out too, on either server.
    EXPECT_EQ(call(0, "/auth/refresh", {{"refreshToken", second.body["refreshToken"]}}).status, 401);
    EXPECT_EQ(call(1, "/auth/refresh", {{"refreshToken", second.body["refreshToken"]}}).status, 401);
}

TEST_F(CrossProcess, WrongPasswordsCountOnBothServers)
{
    ASSERT_EQ(call(0, "/auth/register",
                  {{"email", "ada@example.org"}, {"password", "correct horse"},
                      {"inviteCode", admin({"add-invite"}).toStdString()}})
                  .status,
        200);
    // One address's eight wrong passwords at once through both servers:
    // the first four are wrong, the fifth is its last, the rest refused.
    const std::vector<Reply> replies = race(std::vector<std::pair<QByteArray, json>>(
        8, {"/auth/login", {{"email", "ada@example.org"}, {"password", "wrong password"}}}));
    // Four of the eight tries go to each server. If the servers counted separately, neither would
    // reach the fifth try and there would be eight 401s.
    EXPECT_EQ(count(replies, 401), 4);
    EXPECT_EQ(count(replies, 429), 4);
    // Refused on both, even with the right password...
    for (int server : {0, 1}) {
        // A server that kept its refusals to itself would let one of these two through.
        EXPECT_EQ(
            call(server, "/auth/login", {{"email", "ada@example.org"}, {"password", "correct horse"}}).status, 429)
            << server;
    }
    // ...while the owner's own address is not.
    source = "203.0.113.7";
    EXPECT_EQ(call(1, "/auth/login", {{"email", "ada@example.org"}, {"password", "correct horse"}}).status, 200);
}

} // namespace
} // namespace quenrith::testing
