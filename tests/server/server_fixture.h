#pragma once

#include "postgres_cluster.h"
#include "server/account_server.h"
#include "server/admin.h"
#include "server/store_address.h"
#include "support/http_client.h"
#include "support/json.h"
#include "support/run_task.h"

#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace quenrith::testing {

enum class StoreKind { sqlite, postgresql };

inline void PrintTo(StoreKind kind, std::ostream* out)
{
    *out << (kind == StoreKind::sqlite ? "SQLite" : "PostgreSQL");
}

// Every case of a suite runs on both stores.
inline const auto bothStores = ::testing::Values(StoreKind::sqlite, StoreKind::postgresql);
inline std::string storeName(const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::sqlite ? "SQLite" : "PostgreSQL";
}

// A fresh, empty database of that kind: a file in folder, or a new database
// in the tests' own PostgreSQL cluster.
inline server::StoreAddress freshStore(StoreKind kind, const QTemporaryDir& folder)
{
    server::StoreAddress address;
    address.sqliteFile = folder.filePath(QStringLiteral("accounts.db"));
    if (kind == StoreKind::postgresql) {
        address.postgres = PostgresCluster::instance().freshDatabase();
    }
    return address;
}

// A real account server on 127.0.0.1 over a fresh database (of the kind the
// suite's parameter names), with the cheapest Argon2 limits, a clock the test
// moves and an HTTP client to call it. The test's own connection to the
// database (store) serves the admin commands.
class ServerFixture : public ::testing::TestWithParam<StoreKind> {
protected:
    QTemporaryDir folder;
    server::StoreAddress address;
    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::AccountServer> accountServer;
    qint64 now = 1'800'000'000;
    quint16 port = 0;
    HttpClient http;

    // The request log lines of the server, in order.
    QList<QByteArray> logLines;

    // Room for the many sign-ins of one test from one address.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        address = freshStore(GetParam(), folder);
        server::ServerOptions options;
        options.signInRate = {1000, 1000};
        start(options);
    }

    // Restarts the server with other options over the same database.
    void start(server::ServerOptions options)
    {
        ASSERT_TRUE(folder.isValid());
        accountServer.reset();
        store.reset();
        store = server::openStore(address);
        options.passwordCost = server::PasswordCost::minimum();
        options.clock = [this] { return now; };
        if (!options.log) {
            options.log = [this](const QByteArray& line) { logLines.append(line); };
        }
        accountServer = std::make_unique<server::AccountServer>(opener(), options);
        port = accountServer->start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }

    // Opens a new connection to the test's database.
    server::AccountServer::StoreOpener opener() const
    {
        return [address = address] { return server::openStore(address); };
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path)); }
    QUrl base() const { return url(QString()); }

    HttpResponse post(const QString& path, const Json& body, const QString& bearer = {})
    {
        return postRaw(path, QByteArray::fromStdString(body.dump()), "application/json", bearer);
    }

    HttpResponse postRaw(const QString& path, QByteArray body, QByteArray contentType, const QString& bearer = {})
    {
        HttpHeaders headers;
        if (!contentType.isEmpty()) {
            headers.append({"Content-Type", contentType});
        }
        if (!bearer.isEmpty()) {
            headers.append({"Authorization", "Bearer " + bearer.toLatin1()});
        }
        return runTask(http.post(url(path), std::move(body), headers));
    }

    HttpResponse get(const QString& path, const QString& bearer = {})
    {
        HttpHeaders headers;
        if (!bearer.isEmpty()) {
            headers.append({"Authorization", "Bearer " + bearer.toLatin1()});
        }
        return runTask(http.get(url(path), headers));
    }

    static Json json(const HttpResponse& reply) { return parseJson(reply.body); }
    static std::string codeOf(const HttpResponse& reply)
    {
        const Json body = parseJson(reply.body);
        return body.is_object() && body.contains("code") ? body["code"].get<std::string>() : std::string();
    }

    // Runs an admin command and gives what it printed, trimmed.
    QString admin(QStringList arguments)
    {
        QString printed;
        QTextStream out(&printed);
        server::runAdmin(*store, arguments, out, server::PasswordCost::minimum());
        out.flush();
        return printed.trimmed();
    }

    QString invite(int uses = 1)
    {
        return admin({QStringLiteral("add-invite"), QStringLiteral("--uses"), QString::number(uses)});
    }

    // Registers e-mail with a fresh invite; gives the token reply.
    Json signUp(const QString& email, const QString& password = QStringLiteral("correct horse"))
    {
        const HttpResponse reply = post(QStringLiteral("auth/register"),
            Json{{"email", email.toStdString()}, {"password", password.toStdString()},
                {"inviteCode", invite().toStdString()}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return json(reply);
    }
};

} // namespace quenrith::testing
