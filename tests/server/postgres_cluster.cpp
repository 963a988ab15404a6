/*
 * Sets up a PostgreSQL server for the tests and hands out databases in it. The first call of
 * instance() does all the slow work in the constructor: it makes a folder, runs initdb in it,
 * starts a detached shell that runs the server and later cleans up, and retries a connection until
 * one succeeds. freshDatabase() then connects to the built-in database postgres to create the next
 * numbered one, and url() turns such a target into a connection URL. The folder doubles as the
 * host name in every connection, since the server listens only on a socket there. Failures are
 * thrown as std::runtime_error.
 */
#include "postgres_cluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace quenrith::testing {

namespace {

// A fixed path: where PostgreSQL 15 is not installed here, initdb cannot run and the constructor
// throws.
const QString bin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString superuser = QStringLiteral("quenrith");
const int port = 5432; // only names the socket file in the private folder

// PostgreSQL refuses to run as root: then it runs as nobody, otherwise as
// the user running the tests.
QStringList unprivileged()
{
    // The result is a prefix for a command line, empty when none is needed. The watchdog script
    // gets it joined with spaces and splits it again, so no word in it may contain a space.
    if (::getuid() != 0) {
        return {};
    }
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
        QStringLiteral("--clear-groups")};
}

// Runs command unprivileged; throws with its output when it fails.
void runUnprivileged(const QStringList& command)
{
    const QStringList whole = unprivileged() + command;
    QProcess process;
    // Error output is merged in so that the exception below carries it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(whole.front(), whole.mid(1));
    // waitForFinished() is false both when the program could not start and when 60 s have passed;
    // the other two tests catch a crash and a failing exit code.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("PostgreSQL test cluster: " + command.front().toStdString()
            + " failed: " + process.readAll().toStdString());
    }
}

} // namespace

PostgresCluster& PostgresCluster::instance()
{
    // Built once, even with several threads calling. If the constructor throws, the next call
    // tries again from the start.
    static PostgresCluster cluster;
    return cluster;
}

PostgresCluster::PostgresCluster()
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/quenrith-pg-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so folder_ can be set only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("PostgreSQL test cluster: cannot make a temporary folder");
    }
    folder_ = QString::fromLocal8Bit(pattern);
    // The new folder is open to its owner alone, here root, so nobody could not create anything in
    // it. The group id -1 leaves the group as it is.
    if (::getuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chown(pattern.constData(), nobody->pw_uid, static_cast<gid_t>(-1)) != 0) {
            throw std::runtime_error("PostgreSQL test cluster: cannot hand the folder to the user nobody");
        }
    }
    const QString data = folder_ + QStringLiteral("/data");
    // The cluster gets a subfolder of its own, beside the socket and the log. With trust
    // authentication no password is needed, and none is set below.
    runUnprivileged({bin + QStringLiteral("initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"), superuser,
        QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")});

    // The watchdog: starts the postmaster, and once this process is gone
    // (ended or killed) stops it and removes the folder.
    const QString script = QStringLiteral(R"(
$5 "$1/postgres" -D "$2/data" -k "$2" -p "$3" \
  -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off \
  -c max_connections=200 > "$2/log" 2>&1 &
server=$!
while kill -0 "$4" 2> /dev/null && kill -0 "$server" 2> /dev/null; do sleep 0.2; done
kill -INT "$server" 2> /dev/null
wait "$server"
rm -rf "$2"
)");
    // With sh -c the first argument after the script becomes $0, so bin is $1, the folder $2, the
    // port $3, this process $4 and the prefix $5. $5 stands unquoted in the script to split into
    // words, or vanish when empty. The shell is detached because it has to outlive this process.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), script, QStringLiteral("watchdog"), bin, folder_, QString::number(port),
                QString::number(::getpid()), unprivileged().join(QLatin1Char(' '))})) {
        throw std::runtime_error("PostgreSQL test cluster: cannot start its watchdog");
    }

    // Ready once a connection succeeds.
    QElapsedTimer waited;
    waited.start();
    const QString name = QStringLiteral("quenrith-test-cluster");
    bool ready = false;
    QString last;
    while (!ready && waited.elapsed() < 30'000) {
        {
            // The inner block destroys the handle before removeDatabase(), which must not run
            // while a connection object is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(folder_);
            db.setPort(port);
            db.setUserName(superuser);
            db.setDatabaseName(QStringLiteral("postgres"));
            ready = db.open();
            last = db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!ready) {
            QThread::msleep(50);
        }
    }
    if (!ready) {
        throw std::runtime_error("PostgreSQL test cluster did not start: " + last.toStdString());
    }
}

server::PostgresTarget PostgresCluster::freshDatabase()
{
    server::PostgresTarget target;
    target.host = folder_;
    target.port = port;
    target.user = superuser;
    // Counts up, giving test1, test2 and so on. Lower-case letters and digits need no quoting in
    // the statement below, where a name cannot be a bound value.
    target.database = QStringLiteral("test%1").arg(++databases_);
    const QString name = QStringLiteral("quenrith-test-cluster");
    // The error is kept as text so that the throw comes only after the connection is closed and
    // removed; its name is used again by the next call.
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(folder_);
        db.setPort(port);
        db.setUserName(superuser);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("CREATE DATABASE ") + target.database)) {
                failure = query.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        throw std::runtime_error("PostgreSQL test cluster: " + failure.toStdString());
    }
    return target;
}

QString PostgresCluster::url(const server::PostgresTarget& target)
{
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(target.user, target.database, target.host)
        .arg(target.port);
}

} // namespace quenrith::testing
