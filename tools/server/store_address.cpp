/*
 * Checks a PostgreSQL address and splits it into a target, reads a password from a file, and opens
 * a store on either kind of database. Bad input ends in AddressError, so a returned target has a
 * host, user, database and port in range. The password travels apart from the address: nothing
 * here copies it into the target.
 */
#include "store_address.h"

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

namespace quenrith::server {

PostgresTarget postgresTarget(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()
        || (parsed.scheme() != QLatin1String("postgresql") && parsed.scheme() != QLatin1String("postgres"))) {
        throw AddressError("--database takes postgresql://USER@HOST:PORT/NAME");
    }
    if (!parsed.password().isEmpty()) {
        throw AddressError("no password in --database: give it in PGPASSWORD or --password-file");
    }
    PostgresTarget target;
    const QUrlQuery query(parsed);
    // A host in the query wins over the one in the authority; with neither, localhost is used.
    target.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (target.host.isEmpty()) {
        target.host = parsed.host().isEmpty() ? QStringLiteral("localhost") : parsed.host();
    }
    bool portOk = true;
    const QString port = query.queryItemValue(QStringLiteral("port"));
    // 5432 applies only when neither place gives a port. Text such as 54x clears portOk; 70000
    // parses but fails the range check.
    target.port = port.isEmpty() ? parsed.port(5432) : port.toInt(&portOk);
    if (!portOk || target.port < 1 || target.port > 65535) {
        throw AddressError("--database names no usable port");
    }
    target.user = parsed.userName(QUrl::FullyDecoded);
    // Drops the leading slash: /shop gives shop, while /a/b gives a/b, which the slash test below
    // rejects.
    target.database = parsed.path(QUrl::FullyDecoded).mid(1);
    if (target.user.isEmpty() || target.database.isEmpty() || target.database.contains(QLatin1Char('/'))) {
        throw AddressError("--database needs a user and a database name: postgresql://USER@HOST:PORT/NAME");
    }
    return target;
}

QString readPasswordFile(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw AddressError(
            "cannot read the password file " + file.toStdString() + ": " + in.errorString().toStdString());
    }
    // readLine keeps the line ending, so it is removed here; spaces stay part of the password.
    const QString password = QString::fromUtf8(in.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (password.isEmpty()) {
        throw AddressError("the password file " + file.toStdString() + " is empty");
    }
    return password;
}

std::unique_ptr<Store> openStore(const StoreAddress& address)
{
    if (address.postgres) {
        return std::make_unique<SqlStore>(*address.postgres);
    }
    return std::make_unique<SqlStore>(address.sqliteFile);
}

} // namespace quenrith::server
