// How --database and --password-file are read: what they name, and what is
// refused (a password on the command line among them).

#include "server/store_address.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenrith::testing {
namespace {

using server::AddressError;
using server::postgresTarget;

TEST(StoreAddress, PostgresUrls)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* database;
    };
    const Case cases[] = {
        {"postgresql://quenrith@db.internal:6543/accounts", "db.internal", 6543, "quenrith", "accounts"},
        {"postgres://quenrith@127.0.0.1/accounts", "127.0.0.1", 5432, "quenrith", "accounts"},
        {"postgresql://quenrith@/accounts?host=/run/postgresql&port=5433", "/run/postgresql", 5433, "quenrith",
            "accounts"},
        {"postgresql://game%20server@localhost/acc%C3%A9s", "localhost", 5432, "game server", "accés"},
    };
    for (const Case& c : cases) {
        const server::PostgresTarget target = postgresTarget(QString::fromUtf8(c.url));
        EXPECT_EQ(target.host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(target.port, c.port) << c.url;
        EXPECT_EQ(target.user, QString::fromUtf8(c.user)) << c.url;
        EXPECT_EQ(target.database, QString::fromUtf8(c.database)) << c.url;
        EXPECT_TRUE(target.password.isEmpty()) << c.url;
    }

    for (const char* refused : {
             "postgresql://quenrith:secret@localhost/accounts", // a password for every local user to read
             "mysql://quenrith@localhost/accounts",
             "postgresql://localhost/accounts", // no user
             "postgresql://quenrith@localhost", // no database
             "postgresql://quenrith@localhost/a/b",
             "postgresql://quenrith@/accounts?host=/run&port=99999",
             "accounts.db",
         }) {
        EXPECT_THROW(postgresTarget(QString::fromUtf8(refused)), AddressError) << refused;
    }
}

TEST(StoreAddress, PasswordFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(server::readPasswordFile(write("crlf", "s3cret pass\r\nignored\n")), QStringLiteral("s3cret pass"));
    EXPECT_EQ(server::readPasswordFile(write("bare", "s3cret")), QStringLiteral("s3cret"));
    EXPECT_THROW(server::readPasswordFile(write("empty", "\n")), AddressError);
    EXPECT_THROW(server::readPasswordFile(folder.filePath(QStringLiteral("missing"))), AddressError);
}

} // namespace
} // namespace quenrith::testing
