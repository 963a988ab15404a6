// quenrith-test-file-server ROOT: serves the files under ROOT on 127.0.0.1
// (a free port, printed on the first line of output) until it is killed.
// Scripts use it as a patch server without needing a web server installed.
#include "scripted_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using quenrith::testing::RecordedRequest;
using quenrith::testing::ScriptedReply;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: quenrith-test-file-server ROOT\n", stderr);
        return 2;
    }
    const QDir root(app.arguments()[1]);
    quenrith::testing::ScriptedServer server;
    server.fallback([root](const RecordedRequest& request) {
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.split('?').value(0)));
        // Only plain relative paths below the root are served.
        if (!path.startsWith(u'/') || path.contains(QStringLiteral("..")) || path.contains(u'\\')) {
            return ScriptedReply(404, "not found");
        }
        QFile file(root.filePath(path.mid(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            return ScriptedReply(404, "not found");
        }
        return ScriptedReply(200, file.readAll(), {{"Content-Type", "application/octet-stream"}});
    });
    QTextStream(stdout) << server.port() << Qt::endl;
    return app.exec();
}
