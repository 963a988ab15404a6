#include "ui/fonts.h"

#include "support/errors.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace quenrith {

QStringList launcherFontFiles()
{
    QStringList files;
    for (const char* family : {"Barlow", "BarlowCondensed"}) {
        for (const char* weight : {"400Regular", "600SemiBold", "700Bold"}) {
            files.append(QStringLiteral("%1_%2.ttf").arg(QLatin1String(family), QLatin1String(weight)));
        }
    }
    return files;
}

void registerLauncherFonts(const QString& folder)
{
    for (const QString& name : launcherFontFiles()) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFile::exists(path)) {
            throw FileSystemError("Font file missing: " + path.toStdString());
        }
        if (QFontDatabase::addApplicationFont(path) < 0) {
            throw FileSystemError("Font file unreadable: " + path.toStdString());
        }
    }
}

void useLauncherDefaultFont()
{
    QFont body(QStringLiteral("Barlow"));
    body.setPixelSize(16);
    QGuiApplication::setFont(body);
}

void loadLauncherFonts(const QString& folder)
{
    registerLauncherFonts(folder);
    useLauncherDefaultFont();
}

} // namespace quenrith
