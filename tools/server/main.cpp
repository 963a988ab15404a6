// quenrith-server: the reference account server, and its administration
// command. See README.md beside this file.

#include "account_server.h"
#include "admin.h"
#include "signal_watch.h"
#include "store_address.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <iostream>

namespace {

using namespace quenrith::server;

// The defaults in parentheses are plain text: those of --listen, --port and --proxy repeat the
// initial values in Command, so both must change together.
QString usage()
{
    return QStringLiteral(R"(usage:
  quenrith-server serve DATABASE [--listen ADDRESS] [--port N] [--trust-proxy]
                        [--proxy ADDRESS] [--hash-threads N] [--max-connections N]
                        [--account-failures N]
      Answers the account API on ADDRESS (127.0.0.1) and port N (8480; 0 picks
      one). --trust-proxy: behind a proxy, count requests by the X-Real-IP it
      sends, when they come from the proxy's ADDRESS (127.0.0.1).
      --hash-threads: threads for password hashes (one per core).
      --max-connections: open connections at most (512).
      --account-failures: failed sign-ins of an account an hour, from all
      addresses, past which only addresses that signed it in before may try (20).
      SIGTERM or SIGINT: finish the requests under way, then exit.
  quenrith-server admin DATABASE COMMAND ...
DATABASE is one of:
  --db FILE          an SQLite file, made if missing (one machine)
  --database postgresql://USER@HOST:PORT/NAME [--password-file FILE]
                     a PostgreSQL database several servers share; the
                     password comes from FILE's first line or PGPASSWORD,
                     never from the command line
Either is brought to this server's schema when opened.
)") + adminUsage();
}

// The command line as typed: addresses stay text until main turns them into QHostAddress. After
// parse, exactly one of db and database is filled. Zero can stand for "not given" in the three
// counts because parse refuses a typed 0.
struct Command {
    QString verb;
    QString db;
    QString database;
    QString passwordFile;
    QString listen = QStringLiteral("127.0.0.1");
    quint16 port = 8480;
    bool trustProxy = false;
    QString proxy = QStringLiteral("127.0.0.1");
    int hashThreads = 0; // 0: one per core
    int maxConnections = 0; // 0: the default
    int accountFailures = 0; // 0: the default
    // For admin, the command and its own arguments, handed to runAdmin untouched.
    QStringList rest;
};

// Reads the words from left to right and throws UsageError at the first that does not fit. The
// database options are tested first and hold for both verbs, then those of serve; what is left
// belongs to admin or is an error. The verb itself is not checked here but in main.
Command parse(const QStringList& arguments)
{
    Command command;
    if (arguments.isEmpty()) {
        throw UsageError("name a command");
    }
    command.verb = arguments.front();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // Moves the loop's own index on, so the value is not read again as an option in the next
        // turn. It must be called at most once for an option.
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                throw UsageError("option " + word.toStdString() + " needs a value");
            }
            return arguments[++i];
        };
        // A repeated database option no longer matches once its field is filled: serve then
        // reports it as unexpected, and admin takes it as the start of its command.
        if (word == QLatin1String("--db") && command.db.isEmpty()) {
            command.db = value();
        } else if (word == QLatin1String("--database") && command.database.isEmpty()) {
            command.database = value();
        } else if (word == QLatin1String("--password-file") && command.passwordFile.isEmpty()) {
            command.passwordFile = value();
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--listen")) {
            command.listen = value();
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--port")) {
            bool ok = false;
            const uint port = value().toUInt(&ok);
            // The range must be checked before the cast: 70000 fits a uint but would wrap to port
            // 4464. Port 0 passes and leaves the choice to the system.
            if (!ok || port > 65535) {
                throw UsageError("--port takes a port number");
            }
            command.port = static_cast<quint16>(port);
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--trust-proxy")) {
            command.trustProxy = true;
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--proxy")) {
            command.proxy = value();
        } else if (command.verb == QLatin1String("serve")
            && (word == QLatin1String("--hash-threads") || word == QLatin1String("--max-connections")
                || word == QLatin1String("--account-failures"))) {
            // The three counts share one range, 1 to 100000. The conditional below yields the
            // field itself, not a copy, so the assignment lands in the one the option names.
            bool ok = false;
            const int count = value().toInt(&ok);
            if (!ok || count < 1 || count > 100'000) {
                throw UsageError(word.toStdString() + " takes a positive number");
            }
            (word == QLatin1String("--hash-threads")             ? command.hashThreads
                    : word == QLatin1String("--max-connections") ? command.maxConnections
                                                                 : command.accountFailures)
                = count;
        } else if (command.verb == QLatin1String("admin")) {
            // The first word not known here ends the options: "admin --db a.db X --db b" leaves X,
            // --db and b in rest. Database options must therefore come before the admin command.
            command.rest = arguments.mid(i);
            break;
        } else {
            throw UsageError("unexpected argument " + word.toStdString());
        }
    }
    // The two are equal when both are missing and when both are given; either way there is no
    // single database to open.
    if (command.db.isEmpty() == command.database.isEmpty()) {
        throw UsageError("name the database: --db FILE or --database URL");
    }
    if (!command.passwordFile.isEmpty() && command.database.isEmpty()) {
        throw UsageError("--password-file goes with --database");
    }
    return command;
}

// Leaves postgres unset for an SQLite file; main tests that field later to choose the thread
// counts. The password file is read here once, and the result is copied to wherever a store is
// opened.
StoreAddress addressOf(const Command& command)
{
    StoreAddress address;
    address.sqliteFile = command.db;
    if (!command.database.isEmpty()) {
        address.postgres = postgresTarget(command.database);
        if (!command.passwordFile.isEmpty()) {
            address.postgres->password = readPasswordFile(command.passwordFile);
        }
    }
    return address;
}

} // namespace

// Exit codes: 2 for a mistake on the command line, 1 for a failure to open, listen or run, 0 for
// finished work. The command line is read in a try block of its own, so its plain mistakes are
// reported before the database is touched.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    Command command;
    StoreAddress storeAddress;
    try {
        command = parse(app.arguments().mid(1));
        // Runs after parse, so a bad option is reported before an unknown verb.
        if (command.verb != QLatin1String("serve") && command.verb != QLatin1String("admin")) {
            throw UsageError("unknown command " + command.verb.toStdString());
        }
        storeAddress = addressOf(command);
    } catch (const AddressError& error) {
        std::cerr << "quenrith-server: " << error.what() << "\n";
        return 2;
    } catch (const UsageError& error) {
        std::cerr << "quenrith-server: " << error.what() << "\n\n" << usage().toStdString();
        return 2;
    }

    try {
        // Opens (and migrates) the database once before any worker does.
        const std::unique_ptr<Store> store = openStore(storeAddress);
        if (command.verb == QLatin1String("admin")) {
            // Mistakes in the admin command show up with the database already open, and get just
            // the admin usage. Other exceptions pass on to the outer handler and exit with 1.
            try {
                QTextStream in(stdin);
                AdminContext context;
                context.in = &in;
                runAdmin(*store, command.rest, out, context);
            } catch (const UsageError& error) {
                std::cerr << "quenrith-server: " << error.what() << "\n\n" << adminUsage().toStdString();
                return 2;
            }
            return 0;
        }

        ServerOptions options;
        options.trustProxy = command.trustProxy;
        options.proxy = QHostAddress(command.proxy);
        // A host name gives a null address, since no lookup is made. The check applies even
        // without --trust-proxy.
        if (options.proxy.isNull()) {
            std::cerr << "quenrith-server: --proxy takes an IP address\n";
            return 2;
        }
        // Zero means the option was not given; the value ServerOptions starts with then stays. The
        // same holds for the two counts below.
        if (command.hashThreads > 0) {
            options.hashThreads = command.hashThreads;
        }
        if (storeAddress.postgres) {
            // PostgreSQL runs writes side by side and syncs their commits
            // together: renewals gain from more threads (SQLite takes them
            // one at a time), as long as more commits share one WAL sync
            // (measured: 8 renew more a second than 4 at 16 and 64 clients).
            // Reads wait on their round trips to the database: 4 threads
            // read more a second than 2 at 16 and 64 clients. Each thread is
            // one more database connection.
            options.renewalThreads = 8;
            options.readThreads = 4;
        }
        if (command.maxConnections > 0) {
            options.maxConnections = command.maxConnections;
        }
        if (command.accountFailures > 0) {
            options.maxFailedLoginsPerAccount = command.accountFailures;
        }
        const QHostAddress address(command.listen);
        if (address.isNull()) {
            std::cerr << "quenrith-server: --listen takes an IP address\n";
            return 2;
        }
        // Each worker thread opens its own connection to the same database.
        AccountServer server([storeAddress] { return openStore(storeAddress); }, options);
        // Declared after server, so it is destroyed first and its callback, which holds references
        // to server and app, does not outlive them.
        SignalWatch watch([&server, &app](int) {
            // A second signal while draining changes nothing: the drain has
            // its own deadline.
            static bool draining = false;
            // exchange returns the old value while setting the flag, so just the first signal gets
            // false and starts the drain.
            if (!std::exchange(draining, true)) {
                server.drain([&app] { app.exit(0); });
            }
        });
        // Gives the port in use, which differs from the one asked for when that was 0; a result of
        // 0 means failure.
        const quint16 port = server.start(address, command.port);
        if (port == 0) {
            std::cerr << "quenrith-server: cannot listen on " << command.listen.toStdString() << " port "
                      << command.port << "\n";
            return 1;
        }
        // Qt::endl flushes, so a program reading this through a pipe learns the port before the
        // event loop starts.
        out << "quenrith-server: listening on " << address.toString() << " port " << port << Qt::endl;
        return app.exec();
    } catch (const std::exception& error) {
        std::cerr << "quenrith-server: " << error.what() << "\n";
        return 1;
    }
}
