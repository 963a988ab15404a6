// restart_probe: stands in for the launcher program in restart tests.
//
// Without arguments it writes "started.txt" beside its own program file: its
// resolved program path and the number of arguments it got. With the one
// argument "restart" it does what the launcher does after an install: a
// SelfUpdater with default settings restarts the running program.
#include "self_update/self_updater.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("restart")}) {
        quenrith::SelfUpdater updater(
            "unused-marker", QUrl(QStringLiteral("http://127.0.0.1:9/launcher/")), "unused", "unused");
        try {
            quenrith::testing::runTask(updater.restart());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        updater.close();
        return 0;
    }
    QFile started(QDir(app.applicationDirPath()).filePath(QStringLiteral("started.txt")));
    if (!started.open(QIODevice::WriteOnly)) {
        return 1;
    }
    started.write((app.applicationFilePath() + QLatin1Char('\n') + QString::number(arguments.size())).toUtf8());
    return 0;
}
