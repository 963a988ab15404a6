/*
 * Gets the launcher's fonts ready for text: registers the font files, sets the default font and
 * makes the text engines ahead of use. Registration has to come first, because a QFont only names
 * its family and Qt looks for the face later. A missing or unreadable file throws, so
 * loadLauncherFonts then leaves the default font untouched.
 */
#include "ui/fonts.h"

#include "support/errors.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>

namespace quenrith {

QStringList launcherFontFiles()
{
    QStringList files;
    // Two families by three weights give six names, such as Barlow_400Regular.ttf. The file names
    // have no space, unlike the family name "Barlow Condensed" used to ask for the font.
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
        // A negative id means the font was refused. Files registered earlier in the loop stay
        // registered.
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

QList<QFont> launcherTypeFaces()
{
    struct Face {
        const char* family;
        QFont::Weight weight;
        int pixelSize;
    };
    // Each size has its own row because an engine made for one pixel size does not serve another.
    static constexpr Face faces[] = {
        {"Barlow", QFont::Normal, 13},
        {"Barlow", QFont::Normal, 14},
        {"Barlow", QFont::Normal, 15},
        {"Barlow", QFont::Normal, 16},
        {"Barlow", QFont::DemiBold, 16},
        {"Barlow", QFont::DemiBold, 18},
        {"Barlow Condensed", QFont::DemiBold, 12},
        {"Barlow Condensed", QFont::DemiBold, 13},
        {"Barlow Condensed", QFont::DemiBold, 14},
        {"Barlow Condensed", QFont::DemiBold, 15},
        {"Barlow Condensed", QFont::DemiBold, 17},
        {"Barlow Condensed", QFont::Bold, 18},
        {"Barlow Condensed", QFont::Bold, 19},
        {"Barlow Condensed", QFont::Bold, 20},
        {"Barlow Condensed", QFont::Bold, 32},
    };
    QList<QFont> fonts;
    for (const Face& face : faces) {
        QFont font(QString::fromLatin1(face.family));
        font.setWeight(face.weight);
        font.setPixelSize(face.pixelSize);
        fonts.append(font);
    }
    return fonts;
}

void prepareLauncherTypeFaces()
{
    for (const QFont& font : launcherTypeFaces()) {
        // Laying out a line makes the engine and its shaper, as a Text does.
        QTextLayout layout(QStringLiteral("Ag"), font);
        // A line can be created only between beginLayout and endLayout. The layout itself is then
        // dropped.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}

} // namespace quenrith
