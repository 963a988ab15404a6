/*
 * Runs the demo servers for end-to-end tests: it creates content with a Python script, starts
 * scripts/demo-stack as a child process and takes the base address from its output. Everything it
 * writes lives in one temporary folder, with content under demo and logs under run. makeContent()
 * comes first, because start() serves what it made and publishUpdate() works on the same folder. A
 * failing step throws with the output of the program concerned.
 */
#include "demo_stack.h"

#include "postgres_cluster.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

namespace quenrith::testing {

namespace {

using namespace std::chrono_literals;

QString text(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::runtime_error failure(const QString& what)
{
    return std::runtime_error(what.toStdString());
}

// A port nothing listens on right now. Another program could take it before
// nginx does: start() then tries another.
quint16 freePort()
{
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, which
    // frees the port for nginx.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw failure(QStringLiteral("no free loopback port"));
    }
    return probe.serverPort();
}

} // namespace

DemoStack::DemoStack(DemoTools tools, StackKind kind)
    : _tools(std::move(tools))
{
    if (!_folder.isValid()) {
        throw failure(QStringLiteral("no temporary folder"));
    }
    // Two servers need a store they can share, so scale-out takes a fresh PostgreSQL database; the
    // other kind uses a file in the temporary folder. The same two arguments go to the stack
    // script and to admin(), so both work on the same accounts.
    if (kind == StackKind::scaleOut) {
        _servers = 2;
        _store = {QStringLiteral("--database"), PostgresCluster::url(PostgresCluster::instance().freshDatabase())};
    } else {
        _store = {QStringLiteral("--db"), _folder.filePath(QStringLiteral("accounts.db"))};
    }
}

DemoStack::~DemoStack()
{
    // Done in the body, before the members are destroyed, so the temporary folder still exists
    // while the stack shuts down.
    _stop();
}

// The result is empty if neither lookup finds the program.
QString DemoStack::nginx()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (found.isEmpty()) {
        // /usr/sbin is not on every user's PATH.
        found = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    }
    return found;
}

std::filesystem::path DemoStack::demoFolder() const
{
    return std::filesystem::path(_folder.path().toStdString()) / "demo";
}

std::filesystem::path DemoStack::accessLog() const
{
    return std::filesystem::path(_folder.path().toStdString()) / "run" / "nginx-access.log";
}

std::vector<std::filesystem::path> DemoStack::serverLogs() const
{
    const std::filesystem::path run = std::filesystem::path(_folder.path().toStdString()) / "run";
    // The names depend on the count: a single server has server.log, two have server-1.log and
    // server-2.log.
    if (_servers == 1) {
        return {run / "server.log"};
    }
    std::vector<std::filesystem::path> logs;
    for (int i = 1; i <= _servers; ++i) {
        logs.push_back(run / ("server-" + std::to_string(i) + ".log"));
    }
    return logs;
}

QString DemoStack::run(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        throw failure(program + QStringLiteral(" cannot be started: ") + process.errorString());
    }
    // The launcher keeps running meanwhile: its timers and downloads go on.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limit.count());
    if (!ended) {
        // Killed and waited for before the throw, so that process is not destroyed with its child
        // still running.
        process.kill();
        process.waitForFinished(5'000);
        throw failure(program + QStringLiteral(" did not end in time"));
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw failure(QStringLiteral("%1 %2 failed (exit code %3):\n%4%5")
                          .arg(program, arguments.join(QLatin1Char(' ')))
                          .arg(process.exitCode())
                          .arg(output, QString::fromUtf8(process.readAllStandardError())));
    }
    return output;
}

void DemoStack::makeContent(int dataMegabytes)
{
    // run() throws if the script fails, so the key list below is read only once the content
    // exists.
    run(QStringLiteral("python3"),
        {text(_tools.repository / "demo" / "make_content.py"), QStringLiteral("initial"), QStringLiteral("--out"),
            text(demoFolder()), QStringLiteral("--publisher"), text(_tools.publisher), QStringLiteral("--key"),
            text(_tools.repository / "demo" / "demo-release-key.DEMO-ONLY.pem"), QStringLiteral("--game"),
            text(_tools.game), QStringLiteral("--data-mb"), QString::number(dataMegabytes)},
        120s);

    // What the demo launcher is built with: the newest version of the
    // demo's own key list, its roots and threshold.
    const std::filesystem::path list = _tools.repository / "demo" / "release-keys" / "keys.json";
    QFile file(QString::fromStdString(list.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + list.string());
    }
    const KeyList built = SignedKeyList::parse(file.readAll().toStdString()).list;
    _roots = built.roots;
    _rootsVersion = built.version;
}

void DemoStack::publishUpdate()
{
    // Works on the folder that makeContent() filled, with the same publisher and key file.
    run(QStringLiteral("python3"),
        {text(_tools.repository / "demo" / "make_content.py"), QStringLiteral("update"), QStringLiteral("--out"),
            text(demoFolder()), QStringLiteral("--publisher"), text(_tools.publisher), QStringLiteral("--key"),
            text(_tools.repository / "demo" / "demo-release-key.DEMO-ONLY.pem")},
        120s);
}

QString DemoStack::admin(QStringList arguments)
{
    // The store arguments go between "admin" and the caller's own words, so callers never name the
    // database.
    arguments = QStringList{QStringLiteral("admin")} + _store + arguments;
    return run(text(_tools.server), arguments, 30s).trimmed();
}

// The death signal set below is tied to the thread that starts the child, not to the whole
// process. Call this from a thread that lives as long as the stack is needed.
void DemoStack::start()
{
    QString problems;
    // Each attempt picks a new port and clears the run folder, so logs of a failed attempt do not
    // mix with those of the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = freePort();
        const QString run = _folder.filePath(QStringLiteral("run"));
        std::filesystem::remove_all(run.toStdString());
        _stack = std::make_unique<QProcess>();
        // Ends with the test process, however that ends; the stack script
        // then stops nginx and the server.
        _stack->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _stack->start(text(_tools.repository / "scripts" / "demo-stack"),
            QStringList{QStringLiteral("--server"), text(_tools.server)} + _store
                + QStringList{QStringLiteral("--servers"), QString::number(_servers), QStringLiteral("--content"),
                    text(demoFolder() / "content"), QStringLiteral("--run"), run, QStringLiteral("--port"),
                    QString::number(port)});
        QByteArray said;
        const bool answered = QTest::qWaitFor(
            [&] {
                // Output may arrive in pieces, so it is gathered until a line break appears or the
                // script ends.
                said += _stack->readAllStandardOutput();
                return said.contains('\n') || _stack->state() == QProcess::NotRunning;
            },
            60'000);
        if (said.startsWith("ready ")) {
            // Skips the six characters of "ready "; the rest of the output is the base address.
            _base = QUrl(QString::fromUtf8(said.mid(6).trimmed()));
            return;
        }
        problems += QString::fromUtf8(said + _stack->readAllStandardError());
        if (!answered) {
            problems += QStringLiteral("(no answer within a minute)\n");
        }
        // Ends a script that may still be running before the next attempt replaces its QProcess.
        _stop();
    }
    throw failure(QStringLiteral("the demo stack did not start:\n") + problems);
}

void DemoStack::_stop()
{
    if (!_stack) {
        return;
    }
    if (_stack->state() != QProcess::NotRunning) {
        // The script gets 15 seconds to stop nginx and the servers itself. A kill comes only after
        // that, because a killed script can no longer stop them.
        _stack->terminate();
        if (!_stack->waitForFinished(15'000)) {
            _stack->kill();
            _stack->waitForFinished(5'000);
        }
    }
    // With the pointer empty, a later call returns at once, such as the destructor's after a
    // failed start().
    _stack.reset();
}

} // namespace quenrith::testing
