#pragma once

#include "patch/key_list.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// The demo's complete stack for one test, in a temporary folder: the content
// made by demo/make_content.py (the sample game's releases, the game data,
// the devlog), an account database set up with quenrith-server's admin
// command, and scripts/demo-stack running quenrith-server and nginx on a free
// loopback port: one process on an SQLite file as the demo runs it, or
// several on one database of the tests' throw-away PostgreSQL cluster. Whatever it started is stopped when it goes, and
// also when the test process dies without cleaning up. Failures throw std::runtime_error with what the failing program
// printed.
namespace quenrith::testing {

struct DemoTools {
    std::filesystem::path repository; // scripts/ and demo/ are there
    std::filesystem::path server; // quenrith-server
    std::filesystem::path publisher; // quenrith-publish
    std::filesystem::path game; // quenrith-sample-game
};

// The shape of the server side.
enum class StackKind {
    demo, // one quenrith-server on an SQLite file
    scaleOut, // two quenrith-server processes on one PostgreSQL database
};

class DemoStack {
public:
    explicit DemoStack(DemoTools tools, StackKind kind = StackKind::demo);
    ~DemoStack();
    DemoStack(const DemoStack&) = delete;
    DemoStack& operator=(const DemoStack&) = delete;

    // The path of nginx, or empty when it is not installed.
    static QString nginx();

    // Makes the content with the game's first release, about dataMegabytes of
    // generated game data in it. Both release roots serve the demo's signed
    // key list (demo/release-keys, under the demo root keys, two of three),
    // which allows the demo release key.
    void makeContent(int dataMegabytes);
    // The root keys and threshold a launcher trusts for this stack's key
    // list, and the list version it starts from, as the demo launcher is
    // built with them; set by makeContent.
    const RootKeys& releaseRoots() const { return _roots; }
    std::int64_t releaseRootsVersion() const { return _rootsVersion; }
    // Publishes the game's second release into the served content.
    void publishUpdate();
    // Runs quenrith-server's admin command on the stack's database; gives
    // what it printed, trimmed.
    QString admin(QStringList arguments);
    // Starts the server and nginx; base() answers once both do.
    void start();

    // "http://127.0.0.1:PORT/".
    QUrl base() const { return _base; }
    // The folder the content is made in: content/ is served, releases/ holds
    // the releases' folders as published.
    std::filesystem::path demoFolder() const;
    // Every request nginx answered, one line each ("combined" format).
    std::filesystem::path accessLog() const;
    // Each server process's log: a line for every API request it answered.
    std::vector<std::filesystem::path> serverLogs() const;

    // Runs a program to its end, keeping the event loop going; its standard
    // output. Throws when it cannot start, fails or outlives the limit.
    static QString run(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit);

private:
    void _stop();

    DemoTools _tools;
    int _servers = 1;
    QTemporaryDir _folder;
    // The account database as quenrith-server takes it: --db FILE or
    // --database URL.
    QStringList _store;
    std::unique_ptr<QProcess> _stack;
    QUrl _base;
    RootKeys _roots;
    std::int64_t _rootsVersion = 0;
};

} // namespace quenrith::testing
