// self_update_driver: one step of a launcher self-update per run, so that a
// script can kill the install half-way and look at what a fresh start makes
// of the launcher folder.
//
//   self_update_driver stage   BASE KEY HOME FOLDER VERSION   download VERSION into HOME's staging folder
//   self_update_driver install BASE KEY HOME FOLDER MANIFEST  install the staged release MANIFEST (its JSON file)
//   self_update_driver start   BASE KEY HOME FOLDER           what a start does first: cleanUp
//
// BASE is the launcher releases address, KEY the release public key.
#include "self_update/self_updater.h"

#include "patch/release_signature.h"
#include "support/json.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace quenrith;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 5) {
        std::fputs("usage: self_update_driver stage|install|start BASE KEY HOME FOLDER [VERSION|MANIFEST]\n", stderr);
        return 2;
    }
    const QString step = arguments[0];
    const QByteArray key = arguments[2].toUtf8();
    const std::filesystem::path home = arguments[3].toStdString();
    SelfUpdater::Options options;
    options.checkSignature = [key](QByteArray message, QString signature) {
        return ReleaseSignature::verify(message, signature.toUtf8(), key);
    };
    SelfUpdater updater(
        home / "launcher_update.txt", QUrl(arguments[1]), arguments[4].toStdString(), home / "LauncherUpdate", options);
    try {
        if (step == u"stage" && arguments.size() == 6) {
            testing::runTask(updater.download(
                arguments[5], [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
        } else if (step == u"install" && arguments.size() == 6) {
            QFile file(arguments[5]);
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("can't read the manifest");
            }
            testing::runTask(updater.install(Manifest::fromJson(parseJsonObject(file.readAll().toStdString()))));
        } else if (step == u"start" && arguments.size() == 5) {
            testing::runTask(updater.cleanUp());
        } else {
            std::fputs("unknown step\n", stderr);
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "self_update_driver %s: %s\n", qPrintable(step), error.what());
        updater.close();
        return 1;
    }
    updater.close();
    return 0;
}
