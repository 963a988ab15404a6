// quenrith-server: the reference account server, and its administration
// command. See README.md beside this file.

#include "account_server.h"
#include "admin.h"
#include "sql_store.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <iostream>

namespace {

using namespace quenrith::server;

QString usage()
{
    return QStringLiteral(R"(usage:
  quenrith-server serve --db FILE [--listen ADDRESS] [--port N] [--trust-proxy]
      Answers the account API on ADDRESS (127.0.0.1) and port N (8480; 0 picks
      one). --trust-proxy: behind a proxy on this machine, count requests by
      the X-Real-IP it sends.
  quenrith-server admin --db FILE COMMAND ...
)") + adminUsage();
}

struct Command {
    QString verb;
    QString db;
    QString listen = QStringLiteral("127.0.0.1");
    quint16 port = 8480;
    bool trustProxy = false;
    QStringList rest;
};

Command parse(const QStringList& arguments)
{
    Command command;
    if (arguments.isEmpty()) {
        throw UsageError("name a command");
    }
    command.verb = arguments.front();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                throw UsageError("option " + word.toStdString() + " needs a value");
            }
            return arguments[++i];
        };
        if (word == QLatin1String("--db") && command.db.isEmpty()) {
            command.db = value();
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--listen")) {
            command.listen = value();
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--port")) {
            bool ok = false;
            const uint port = value().toUInt(&ok);
            if (!ok || port > 65535) {
                throw UsageError("--port takes a port number");
            }
            command.port = static_cast<quint16>(port);
        } else if (command.verb == QLatin1String("serve") && word == QLatin1String("--trust-proxy")) {
            command.trustProxy = true;
        } else if (command.verb == QLatin1String("admin")) {
            command.rest = arguments.mid(i);
            break;
        } else {
            throw UsageError("unexpected argument " + word.toStdString());
        }
    }
    if (command.db.isEmpty()) {
        throw UsageError("--db FILE is needed");
    }
    return command;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    Command command;
    try {
        command = parse(app.arguments().mid(1));
        if (command.verb != QLatin1String("serve") && command.verb != QLatin1String("admin")) {
            throw UsageError("unknown command " + command.verb.toStdString());
        }
    } catch (const UsageError& error) {
        std::cerr << "quenrith-server: " << error.what() << "\n\n" << usage().toStdString();
        return 2;
    }

    try {
        SqlStore store(command.db);
        if (command.verb == QLatin1String("admin")) {
            try {
                QTextStream in(stdin);
                AdminContext context;
                context.in = &in;
                runAdmin(store, command.rest, out, context);
            } catch (const UsageError& error) {
                std::cerr << "quenrith-server: " << error.what() << "\n\n" << adminUsage().toStdString();
                return 2;
            }
            return 0;
        }

        ServerOptions options;
        options.trustProxy = command.trustProxy;
        AccountServer server(store, options);
        const QHostAddress address(command.listen);
        if (address.isNull()) {
            std::cerr << "quenrith-server: --listen takes an IP address\n";
            return 2;
        }
        const quint16 port = server.start(address, command.port);
        if (port == 0) {
            std::cerr << "quenrith-server: cannot listen on " << command.listen.toStdString() << " port "
                      << command.port << "\n";
            return 1;
        }
        out << "quenrith-server: listening on " << address.toString() << " port " << port << Qt::endl;
        return app.exec();
    } catch (const std::exception& error) {
        std::cerr << "quenrith-server: " << error.what() << "\n";
        return 1;
    }
}
